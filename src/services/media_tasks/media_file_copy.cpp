#include "services/media_tasks/media_file_copy.h"

#include <system_error>

#include <fmt/format.h>

#include "services/media_tasks/unique_media_file.h"
#include "shared/ascii.h"
#include "shared/atomic_file.h"
#include "shared/media_folder.h"
#include "shared/unicode.h"

namespace quarnelle {

std::optional<std::string> lowercase_extension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (extension.size() <= 1) return std::nullopt;  // none, or a name ending in "."
  extension.erase(0, 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return ascii_lower(extension);
}

bool is_existing_regular_file(const std::filesystem::path& source) {
  // A path holding a NUL byte would be read only up to it: another file.
  if (!check_path_has_no_nul(source)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(source, ec);
}

std::string media_file_name(std::string_view folder, std::int64_t project_id, std::string_view stamp,
                            std::string_view extension) {
  return fmt::format("{}/{}_{}.{}", folder, project_id, stamp, extension);
}

Status copy_into_data_dir(const std::filesystem::path& data_dir, std::string_view relative_path,
                          const std::filesystem::path& source) {
  QN_CHECK(check_path_has_no_nul(source));
  const std::filesystem::path relative(relative_path);
  QN_TRY(std::filesystem::path folder, make_media_folder(data_dir, relative.parent_path().generic_string()));
  QN_TRY(ReplacementFile target, ReplacementFile::create(folder / relative.filename()));
  QN_CHECK(copy_file_to_fd(source, target.fd()));
  return target.commit();
}

}  // namespace quarnelle
