// Export commands: a chapter's finished media handed to other tools.

#include <string>

#include "commands/command_registry.h"
#include "services/jianying/publish_pack.h"

namespace quarnelle {

void register_export_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  registry.add("export_publish_pack", bind_command(export_publish_pack, param::state, param::data_dir, param::clock,
                                                   arg<Id>("projectId"), arg<Id>("chapterId"),
                                                   arg<std::string>("destDir")));
}

}  // namespace quarnelle
