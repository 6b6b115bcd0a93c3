#pragma once
// Excerpts around a hit and the UTF-16 positions the front end needs. Positions
// count characters of the text as written; the web page indexes strings in
// UTF-16 code units, so each position is given in both.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::compliance {

struct TextIndex {
  std::u32string chars;
  // chars.size() + 1 entries; entry k is the number of UTF-16 code units
  // before character k.
  std::vector<std::size_t> utf16_prefix;
};

struct HitContext {
  std::string matched;  // the text as written between start and end
  std::string before;   // up to n characters before the hit
  std::string after;    // up to n characters after it
  std::size_t start = 0;  // after clamping to the text
  std::size_t end = 0;
  std::size_t utf16_start = 0;
  std::size_t utf16_end = 0;
};

TextIndex index_utf16_offsets(std::string_view text);

// Cuts the hit [start, end) with up to n characters on each side; positions
// past the text are clamped to it. Every caller passes n = 18.
HitContext cut_hit_context(const TextIndex& index, std::size_t start, std::size_t end, std::size_t n);

}  // namespace quarnelle::compliance
