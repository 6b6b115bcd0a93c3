// Export commands: a chapter's finished media handed to other tools (a
// publish pack, a JianYing draft).

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/jianying/draft_export.h"
#include "services/jianying/publish_pack.h"

namespace quarnelle {

void register_export_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  registry.add("export_publish_pack", bind_command(export_publish_pack, param::state, param::data_dir, param::clock,
                                                   arg<Id>("projectId"), arg<Id>("chapterId"),
                                                   arg<std::string>("destDir")));
  registry.add("export_chapter_jianying_draft",
               bind_command(jianying::export_chapter_jianying_draft, param::state, param::data_dir,
                            arg<Id>("chapterId"), arg<std::optional<std::string>>("draftName")));
}

}  // namespace quarnelle
