// The one-click fill of a chapter from the material library, and the export
// of the shots that still need footage.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/materials/material_fill.h"
#include "services/materials/reshoot_list.h"

namespace quarnelle {

void register_material_fill_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  registry.add("material_fill_chapter",
               bind_command(fill_chapter_with_materials, param::state, param::data_dir, arg<Id>("chapterId")));
  registry.add("export_reshoot_list",
               bind_command(export_reshoot_list, param::state, param::clock, arg<Id>("projectId"),
                            arg<Id>("chapterId"), arg<std::vector<ReshootEntry>>("entries"),
                            arg<std::string>("destDir")));
}

}  // namespace quarnelle
