/*
 * Decodes UTF-8 into code points and encodes them back, moving past a broken byte one at a time so
 * that decoding always advances.
 */
#include "services/subtitle/code_points.h"

#include "shared/unicode.h"

namespace quarnelle {

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out += static_cast<char32_t>(byte);
      ++at;
      continue;
    }
    const std::size_t length = utf8_multibyte_length(text.substr(at));
    if (length == 0) {
      out += U'\uFFFD';
      ++at;
      continue;
    }
    // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4, and each following byte
    // adds 6. E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    char32_t value = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    out += value;
    at += length;
  }
  return out;
}

std::string from_code_points(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

}  // namespace quarnelle
