#include "services/storyboard/image_file_data_url.h"

#include <filesystem>

#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_file_copy.h"
#include "shared/input_file.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::string> read_image_file_as_data_url(std::string_view path) {
  const std::string_view trimmed = trim_unicode_whitespace(path);
  // A NUL would cut the name short when handed to the system.
  if (trimmed.find('\0') != std::string_view::npos) return fail(AppError::invalid_input("图片文件不存在"));
  const std::filesystem::path file{std::string(trimmed)};
  if (!is_existing_regular_file(file)) return fail(AppError::invalid_input("图片文件不存在"));
  // Kind and size are checked on the descriptor the bytes come from: the path
  // may name another file (a FIFO, a huge file) a moment later.
  auto input = InputFile::try_open(file, kMaxPreviewPictureBytes);
  if (!input) {
    switch (input.error().kind) {
      case InputFileRefusal::Kind::TooLarge: return fail(AppError::invalid_input("图片过大（超过 20MB）"));
      case InputFileRefusal::Kind::NotRegular:
      case InputFileRefusal::Kind::Folder: return fail(AppError::invalid_input("图片文件不存在"));
      default: return fail(input.error().to_error(file));
    }
  }
  QN_TRY(std::string bytes, input->read_all());
  return make_data_url(picture_media_type(lowercase_extension(file).value_or(""), GifPictures::Known), bytes);
}

}  // namespace quarnelle
