#include "services/project_package/unfinished_imports.h"

#include <string>
#include <system_error>

#include "database/statement.h"
#include "shared/dir_entries.h"
#include "shared/logging.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

// A folder name as the import writes an id: decimal, no leading zero.
std::optional<std::int64_t> id_folder_name(const fs::path& folder) {
  auto id = parse_decimal_file_name(folder);
  if (!id || std::to_string(*id) != folder.filename().native()) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::int64_t> last_given_project_id(database::Connection& connection) {
  auto statement = connection.prepare(
      "SELECT MAX(IFNULL((SELECT seq FROM sqlite_sequence WHERE name = 'project'), 0), "
      "IFNULL((SELECT MAX(id) FROM project), 0))");
  if (!statement) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  return statement->column_int64(0);
}

UnfinishedImportRepairs remove_unfinished_imports(database::Connection& connection, const fs::path& data_dir) {
  UnfinishedImportRepairs counts;
  const fs::path media_root = data_dir / kImportedMediaFolder;
  if (!is_real_folder(media_root) || !is_strictly_inside(data_dir, media_root)) return counts;
  const std::optional<std::int64_t> last_id = last_given_project_id(connection);
  for (const fs::path& entry : list_dir_paths(media_root)) {
    if (!is_real_folder(entry)) continue;
    if (entry.filename().native().starts_with(kImportStagingPrefix)) {
      if (remove_folder(entry)) ++counts.removed_staging_folders;
      continue;
    }
    const auto id = id_folder_name(entry);
    if (id && last_id && *id > *last_id && remove_folder(entry)) ++counts.removed_unclaimed_folders;
  }
  if (counts.removed_staging_folders != 0 || counts.removed_unclaimed_folders != 0) {
    module_logger("quarnelle_lib")
        ->info("已清理上次未完成的工程包导入留下的媒体目录：暂存目录 {} 个、未入库作品目录 {} 个",
               counts.removed_staging_folders, counts.removed_unclaimed_folders);
  }
  return counts;
}

}  // namespace quarnelle
