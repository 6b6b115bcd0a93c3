#include "services/text_rules/text_chars.h"

#include <cstdint>

#include <unicode/utf8.h>

#include "shared/unicode.h"

namespace quarnelle::compliance {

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
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(next_utf8_char(text, pos));
  return chars;
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 3);
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace quarnelle::compliance
