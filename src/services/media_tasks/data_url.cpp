#include "services/media_tasks/data_url.h"

#include <fmt/format.h>

#include "services/media_tasks/media_file_copy.h"
#include "shared/ascii.h"
#include "shared/base64.h"

namespace quarnelle {

std::string_view picture_media_type(std::string_view extension, GifPictures gif) {
  const std::string lower = ascii_lower(extension);
  if (lower == "webp") return "image/webp";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "gif" && gif == GifPictures::Known) return "image/gif";
  return "image/png";
}

std::string_view stored_picture_media_type(std::string_view stored_path) {
  const std::size_t dot = stored_path.rfind('.');
  return picture_media_type(dot == std::string_view::npos ? stored_path : stored_path.substr(dot + 1));
}

std::string make_data_url(std::string_view media_type, std::string_view bytes) {
  return fmt::format("data:{};base64,{}", media_type, base64_encode(bytes));
}

}  // namespace quarnelle
