/*
 * Recognises a picture format by comparing leading bytes or a lower-cased extension with fixed
 * strings, and names a format by one extension; no state is kept.
 */
#include "shared/image/picture_format.h"

#include <string>

#include "shared/ascii.h"

namespace quarnelle {

std::optional<PictureFormat> sniff_picture_format(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return PictureFormat::Png;
  if (bytes.starts_with("\xff\xd8\xff")) return PictureFormat::Jpeg;
  // The size test must stay first, because substr throws when its start is past the end. RIFF also
  // wraps WAV audio, so bytes 8 to 11 decide.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return PictureFormat::WebP;
  return std::nullopt;
}

std::optional<PictureFormat> picture_format_for_extension(std::string_view extension) {
  const std::string lower = ascii_lower(extension);
  if (lower == "png" || lower == "apng") return PictureFormat::Png;
  if (lower == "jpg" || lower == "jpeg" || lower == "jfif") return PictureFormat::Jpeg;
  if (lower == "webp") return PictureFormat::WebP;
  return std::nullopt;
}

std::string_view picture_format_extension(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png: return "png";
    case PictureFormat::Jpeg: return "jpg";
    case PictureFormat::WebP: return "webp";
  }
  return "png";
}

}  // namespace quarnelle
