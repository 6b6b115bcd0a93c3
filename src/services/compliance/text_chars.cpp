/*
 * Converts between UTF-8 and code points. Decoding goes through next_utf8_char, and ill-formed
 * input comes out of the slow path as U+FFFD instead of stopping the conversion.
 */
#include "services/compliance/text_chars.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace quarnelle::compliance {

// Requires pos to be inside the text. U8_NEXT moves past at least one byte and makes c negative
// for a broken form, so loops that advance by pos still end.
char32_t next_utf8_char_slow(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(bytes, at, length, c);
  pos = static_cast<std::size_t>(at);
  return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string chars;
  // Each character takes at least one byte, so the byte count is always room enough.
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(next_utf8_char(text, pos));
  return chars;
}

// U+7B2C takes the three-byte branch and becomes E7 AC AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  // Three bytes cover each character below U+10000; four-byte ones may make the string grow.
  out.reserve(chars.size() * 3);
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace quarnelle::compliance
