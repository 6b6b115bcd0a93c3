// Import and export commands: the split preview and the import of one novel,
// the novel export, the preview and import of a batch of novels, and the
// export and import of a whole work as a project package.

#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/novels/batch_import.h"
#include "services/novels/novel_export.h"
#include "services/novels/novel_import.h"
#include "services/project_package/package_export.h"
#include "services/project_package/package_import.h"

namespace quarnelle {

void register_import_export_commands(CommandRegistry& registry) {
  using Text = std::string;
  using OptionalText = std::optional<std::string>;
  using param::arg;
  using param::state;
  registry.add("import_split_preview",
               bind_command(preview_novel_split, arg<Text>("path"), arg<Text>("rule"), arg<OptionalText>("custom")));
  registry.add("import_novel", bind_command(import_novel, state, arg<Text>("title"), arg<OptionalText>("genre"),
                                            arg<Text>("path"), arg<Text>("rule"), arg<OptionalText>("custom")));
  // Left out, the options record keeps every option at its default.
  registry.add("export_novel",
               bind_command(export_novel, state, arg<std::int64_t>("projectId"), arg<Text>("format"),
                            arg<Text>("dest"), param::arg_or_default<ExportOptions>("options")));
  registry.add("batch_import_preview",
               bind_command(batch_import_preview, arg<std::vector<Text>>("paths"), arg<BatchImportMode>("mode"),
                            arg<Text>("rule"), arg<OptionalText>("custom")));
  registry.add("batch_import", bind_command(batch_import, state, arg<BatchImportRequest>("req")));
  registry.add("export_project_package",
               bind_command(export_project_package_now, state, param::data_dir, arg<std::int64_t>("projectId"),
                            arg<Text>("dest"), arg<bool>("includeMedia")));
  registry.add("import_project_package",
               bind_command(import_project_package, state, param::data_dir, arg<Text>("src")));
}

}  // namespace quarnelle
