#pragma once
// UTF-8 ⇄ Unicode scalar values for the compliance module. Every position the
// compliance code reports counts scalar values of the text as written, so all
// of it decodes through these functions. A broken sequence counts as one
// character, U+FFFD, exactly as the shared helpers of shared/unicode.h count it.

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/unicode.h"

namespace quarnelle::compliance {

// The general case of next_utf8_char: any lead byte, broken input.
char32_t next_utf8_char_slow(std::string_view text, std::size_t& pos);

// Decodes the scalar value that starts at byte `pos` of `text` and advances
// `pos` past it; a maximal broken sequence gives U+FFFD. Inline for ASCII and
// well-formed three-byte sequences (all of CJK), which is nearly every
// character the compliance scan reads.
inline char32_t next_utf8_char(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  if (lead >= 0xE1 && lead <= 0xEC && pos + 2 < text.size()) {
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const auto third = static_cast<unsigned char>(text[pos + 2]);
    // E1..EC never start an overlong form or a surrogate.
    if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80) {
      pos += 3;
      return (char32_t{lead & 0x0Fu} << 12) | (char32_t{second & 0x3Fu} << 6) | (third & 0x3Fu);
    }
  }
  return next_utf8_char_slow(text, pos);
}

std::u32string decode_utf8(std::string_view text);

std::string encode_utf8(std::u32string_view chars);

}  // namespace quarnelle::compliance
