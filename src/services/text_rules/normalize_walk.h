#pragma once
// The normaliser's walk, shared by normalize_match_text and the matcher's scan
// so that both keep exactly the same characters. Internal to the compliance
// module.

#include <cstddef>
#include <string_view>

#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"
#include "shared/ascii.h"

namespace quarnelle::compliance::detail {

// Combining marks the normaliser drops (they are not ignorable characters).
inline bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Ideographs and Hangul syllables have no case and are never dropped; they are
// most of what a Chinese text holds, so they skip every other test.
inline bool is_caseless_letter_block(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// Characters the normaliser keeps exactly as they are without asking any
// table: ideographs, Hangul syllables, CJK punctuation and general punctuation.
inline bool is_kept_as_it_is(char32_t c) {
  return is_caseless_letter_block(c) || (c >= 0x3001 && c <= 0x303F) || (c >= 0x2010 && c <= 0x2027);
}

// The full lower-case mapping of `c` without context (U+03A3 always becomes
// U+03C3): one to three characters written to `out`; returns how many.
std::size_t lower_case_mapping(char32_t c, char32_t out[3]);

// What the normaliser keeps of one input character: zero to three characters
// written to `out`; returns how many. The common characters of Chinese text
// (ideographs, CJK and general punctuation, ASCII, full-width ASCII) take the
// short paths; only the rest asks the Unicode tables.
inline std::size_t map_match_char(char32_t c, char32_t out[3]) {
  if (is_kept_as_it_is(c)) {
    out[0] = c;
    return 1;
  }
  if (c < 0x80) {
    if (c <= 0x20 || c == 0x7F) return 0;  // controls and the space
    out[0] = ascii_lower(c);
    return 1;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width ASCII
    out[0] = ascii_lower(static_cast<char32_t>(c - 0xFEE0));
    return 1;
  }
  if (is_ignorable_char(c) || is_combining_mark(c)) return 0;
  return lower_case_mapping(c, out);
}

// Walks `text` and calls keep(mapped_char, input_position) for every kept
// character, in order; returns the number of input characters.
template <class Keep>
std::size_t for_each_kept_char(std::string_view text, Keep&& keep) {
  std::size_t position = 0;
  for (std::size_t pos = 0; pos < text.size(); ++position) {
    char32_t mapped[3];
    const std::size_t count = map_match_char(next_utf8_char(text, pos), mapped);
    for (std::size_t k = 0; k < count; ++k) keep(mapped[k], position);
  }
  return position;
}

}  // namespace quarnelle::compliance::detail
