#pragma once
// The one rule by which the compliance code compares texts: terms, ignore keys,
// forbidden words, category words and required sentences all go through it.
// Invisible characters, white space and combining marks are dropped, full-width
// ASCII is folded to ASCII and everything is lower-cased; every kept character
// remembers which input character produced it. Pure functions, thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::compliance {

struct NormalizedText {
  // The kept characters after mapping.
  std::u32string chars;
  // Per kept character: the position (in characters of the input) of the
  // input character that produced it, and that position plus one. A character
  // whose lower-case form is several characters gives several kept characters
  // with the same positions.
  std::vector<std::size_t> source_start;
  std::vector<std::size_t> source_end;
  // Number of characters of the input text.
  std::size_t source_char_count = 0;
};

// U+00AD, U+180E, U+200B, U+2060–U+2064, U+FEFF.
bool is_zero_width_char(char32_t c);

// Zero-width, Default_Ignorable_Code_Point, White_Space and control characters:
// what the normaliser drops before anything else.
bool is_ignorable_char(char32_t c);

NormalizedText normalize_match_text(std::string_view text);

// The kept characters of normalize_match_text as UTF-8 text.
std::string normalize_match_string(std::string_view text);

// True when every character is ignorable (an empty text is blank). Combining
// marks are not ignorable: a text of only combining marks is not blank although
// it normalises to nothing.
bool is_blank_for_match(std::string_view text);

}  // namespace quarnelle::compliance
