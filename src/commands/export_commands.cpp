// Export commands: a chapter written out for other tools (a JianYing draft).

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/jianying/draft_export.h"

namespace quarnelle {

void register_export_commands(CommandRegistry& registry) {
  using param::arg;
  registry.add("export_chapter_jianying_draft",
               bind_command(jianying::export_chapter_jianying_draft, param::state, param::data_dir,
                            arg<std::int64_t>("chapterId"), arg<std::optional<std::string>>("draftName")));
}

}  // namespace quarnelle
