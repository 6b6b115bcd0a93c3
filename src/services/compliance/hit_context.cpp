/*
 * Converts UTF-8 text to characters with a running UTF-16 count, then cuts a hit and its
 * surroundings out by character position.
 */
#include "services/compliance/hit_context.h"

#include <algorithm>

#include "services/text_rules/text_chars.h"

namespace quarnelle::compliance {

TextIndex index_utf16_offsets(std::string_view text) {
  TextIndex index;
  index.chars = decode_utf8(text);
  index.utf16_prefix.reserve(index.chars.size() + 1);
  index.utf16_prefix.push_back(0);
  for (char32_t c : index.chars) {
    // For "a😀b" the prefix is 0, 1, 3, 4, as the emoji takes a surrogate pair.
    index.utf16_prefix.push_back(index.utf16_prefix.back() + (c < 0x10000 ? 1 : 2));
  }
  return index;
}

HitContext cut_hit_context(const TextIndex& index, std::size_t start, std::size_t end, std::size_t n) {
  const std::u32string_view chars = index.chars;
  const std::size_t clamped_end = std::min(end, chars.size());
  // Limiting start by the clamped end keeps start <= end, so no length below can wrap. With 30
  // characters, hit [5, 8) and n = 18, the excerpt runs from 0 to 26.
  const std::size_t clamped_start = std::min(start, clamped_end);
  const std::size_t before_start = clamped_start > n ? clamped_start - n : 0;
  const std::size_t after_end = chars.size() - clamped_end > n ? clamped_end + n : chars.size();
  return HitContext{
      .matched = encode_utf8(chars.substr(clamped_start, clamped_end - clamped_start)),
      .before = encode_utf8(chars.substr(before_start, clamped_start - before_start)),
      .after = encode_utf8(chars.substr(clamped_end, after_end - clamped_end)),
      .start = clamped_start,
      .end = clamped_end,
      .utf16_start = index.utf16_prefix[clamped_start],
      .utf16_end = index.utf16_prefix[clamped_end],
  };
}

}  // namespace quarnelle::compliance
