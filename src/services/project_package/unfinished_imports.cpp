#include "services/project_package/unfinished_imports.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "database/statement.h"
#include "shared/dir_entries.h"
#include "shared/logging.h"
#include "shared/os_error.h"
#include "shared/time_format.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

constexpr int kAsideNameAttempts = 100;

bool entry_exists(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return error || status.type() != fs::file_type::not_found;
}

// Renames `from` to `to` unless something already has the name `to`: 0, or
// the system's error number (EEXIST when the name is taken).
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the check and the rename are two steps,
  // and a folder renamed onto an existing one only ever replaces an empty one.
  if (entry_exists(to)) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string media_entry_text(std::string_view name) { return fmt::format("{}/{}", kImportedMediaFolder, name); }

// Folders the markers name whose import certainly never committed go, those
// whose import may have committed are moved aside, then the markers go; a
// marker stays while a folder it names is still in place.
void remove_marked_folders(const fs::path& media_root, const std::optional<std::int64_t>& last_id,
                           UnfinishedImportRepairs& counts) {
  for (const fs::path& entry : list_dir_paths(media_root)) {
    if (!is_import_marker_name(entry.filename().native())) continue;
    const auto marker = read_import_marker(entry);
    if (!marker) continue;
    bool all_gone = true;
    for (const std::int64_t id : marker->work_ids) {
      // An id the database gave belongs to a work: that import committed.
      if (!last_id || id <= *last_id) continue;
      const std::string name = std::to_string(id);
      const fs::path folder = media_root / name;
      if (!is_real_folder(folder)) continue;
      // Committed, then an older app.db put back: the media of a work this
      // database does not know, kept like any other.
      if (!marker->certainly_uncommitted) {
        if (move_unclaimed_media_aside(media_root, name)) ++counts.moved_aside_folders;
        else all_gone = false;
      } else if (remove_folder(folder)) {
        ++counts.removed_unfinished_folders;
      } else {
        all_gone = false;
      }
    }
    std::error_code ignored;
    if (all_gone) fs::remove(entry, ignored);
  }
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

Result<fs::path> move_unclaimed_media_aside(const fs::path& media_root, std::string_view name) {
  const std::string base =
      fmt::format("{}{}-{}", kUnclaimedMediaPrefix, name, format_local_now(LocalStampFormat::CompactDashed));
  const auto logger = module_logger("quarnelle_lib");
  for (int attempt = 1; attempt <= kAsideNameAttempts; ++attempt) {
    const std::string aside = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
    const int error = rename_without_replacing(media_root / name, media_root / aside);
    if (error == EEXIST || error == ENOTEMPTY) continue;
    if (error != 0) {
      logger->warn("媒体目录 {} 不属于数据库里的任何作品，移开失败（{}），已原样保留", media_entry_text(name),
                   describe_os_error(error));
      return fail(io_error_from_errno(error));
    }
    logger->warn("媒体目录 {} 不属于数据库里的任何作品（数据库可能比媒体旧，例如手动恢复了备份），已移到 {}，未删除",
                 media_entry_text(name), media_entry_text(aside));
    return media_root / aside;
  }
  logger->warn("媒体目录 {} 不属于数据库里的任何作品，找不到空闲的新名字，已原样保留", media_entry_text(name));
  return fail(io_error_from_errno(EEXIST));
}

UnfinishedImportRepairs remove_unfinished_imports(database::Connection& connection, const fs::path& data_dir) {
  UnfinishedImportRepairs counts;
  const fs::path media_root = data_dir / kImportedMediaFolder;
  if (!is_real_folder(media_root) || !is_strictly_inside(data_dir, media_root)) return counts;
  const std::optional<std::int64_t> last_id = last_given_project_id(connection);
  remove_marked_folders(media_root, last_id, counts);

  for (const fs::path& entry : list_dir_paths(media_root)) {
    const std::string name = entry.filename().native();
    if (!is_real_folder(entry)) {
      std::error_code error;
      if (is_import_marker_leftover_name(name) && fs::is_regular_file(fs::symlink_status(entry, error)))
        fs::remove(entry, error);
      continue;
    }
    if (name.starts_with(kImportStagingPrefix)) {
      if (remove_folder(entry)) ++counts.removed_staging_folders;
      continue;
    }
    const auto id = work_folder_id(name);
    if (id && last_id && *id > *last_id && move_unclaimed_media_aside(media_root, name)) ++counts.moved_aside_folders;
  }
  if (counts.removed_staging_folders != 0 || counts.removed_unfinished_folders != 0) {
    module_logger("quarnelle_lib")
        ->info("已清理上次未完成的工程包导入留下的媒体目录：暂存目录 {} 个、未入库作品目录 {} 个",
               counts.removed_staging_folders, counts.removed_unfinished_folders);
  }
  return counts;
}

}  // namespace quarnelle
