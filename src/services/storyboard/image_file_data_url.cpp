#include "services/storyboard/image_file_data_url.h"

#include <filesystem>
#include <system_error>

#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_file_copy.h"
#include "shared/atomic_file.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::string> read_image_file_as_data_url(std::string_view path) {
  const std::string_view trimmed = trim_unicode_whitespace(path);
  // A NUL would cut the name short when handed to the system.
  if (trimmed.find('\0') != std::string_view::npos) return fail(AppError::invalid_input("图片文件不存在"));
  const std::filesystem::path file{std::string(trimmed)};
  if (!is_existing_regular_file(file)) return fail(AppError::invalid_input("图片文件不存在"));
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return fail(io_error_from_errno(ec.value()));
  if (size > kMaxPreviewPictureBytes) return fail(AppError::invalid_input("图片过大（超过 20MB）"));
  QN_TRY(std::string bytes, read_file_bytes(file));
  return make_data_url(picture_media_type(lowercase_extension(file).value_or(""), GifPictures::Known), bytes);
}

}  // namespace quarnelle
