/*
 * Turns UTF-8 text into a token estimate by walking its code points and sorting each into one of
 * two weights; the same character test serves whole texts and single characters.
 */
#include "services/usage/token_estimate.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace quarnelle {
namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

std::uint32_t token_quarters(char32_t c) { return is_cjk(c) ? 4 : 1; }

std::uint64_t estimate_tokens(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::uint64_t cjk = 0, other = 0;
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    // Moves `at` past the character. Ill-formed bytes give a negative c, which lies outside every
    // range above and counts as other.
    U8_NEXT(bytes, at, length, c);
    (is_cjk(static_cast<char32_t>(c)) ? cjk : other)++;
  }
  // Quarters, rounded up: the sum of 1 per CJK and 0.25 per other character.
  return cjk + (other + 3) / 4;
}

}  // namespace quarnelle
