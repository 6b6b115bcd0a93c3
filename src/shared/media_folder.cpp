/*
 * Creates media folders level by level below the data directory and writes files into them.
 * write_media_file() has make_media_folder() prepare the parent folder, then hands the joined path
 * to the atomic writer.
 */
#include "shared/media_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "shared/atomic_file.h"
#include "shared/media_path.h"
#include "shared/os_error.h"

namespace quarnelle {

Result<std::filesystem::path> make_media_folder(const std::filesystem::path& data_dir, std::string_view folder) {
  QN_TRY(std::vector<std::string> components, normalize_media_rel_path(folder));
  std::error_code error;
  // The data directory must exist before the loop, because mkdir makes one level and fails when
  // the parent is missing.
  std::filesystem::create_directories(data_dir, error);
  if (error) return fail(io_error_from_errno(error.value()));
  std::filesystem::path path = data_dir;
  std::string relative;
  for (const std::string& component : components) {
    path /= component;
    relative += relative.empty() ? component : "/" + component;
    // mkdir never follows a link at the new name; an existing level, link or
    // not, is then judged by where it resolves.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return fail(io_error_from_errno(errno));
    // For a/b, level a is judged before b is made, so a level that leads outside ends the loop
    // with nothing created below it.
    QN_CHECK(resolve_media_path(data_dir, relative));
  }
  return path;
}

Status write_media_file(const std::filesystem::path& data_dir, std::string_view relative, std::string_view bytes) {
  const std::filesystem::path file(relative);
  QN_TRY(std::filesystem::path folder, make_media_folder(data_dir, file.parent_path().generic_string()));
  return write_file_atomically(folder / file.filename(), bytes);
}

}  // namespace quarnelle
