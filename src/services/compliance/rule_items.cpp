/*
 * Fills the 512-bit summary of edge characters and holds the full comparisons, which the inline
 * questions reach only after the summary lets a character through.
 */
#include "services/compliance/rule_items.h"

#include <algorithm>

namespace quarnelle::compliance::detail {

RuleItems::RuleItems(const std::vector<std::u32string>& items, Edge edge) : items_(items) {
  for (const std::u32string& item : items_) {
    const char32_t c = edge == Edge::front ? item.front() : item.back();
    // U+7B2C is 300 modulo 512, so it sets bit 44 of word 4.
    edge_chars_[(c >> 6) & 7] |= std::uint64_t{1} << (c & 63);
  }
}

bool RuleItems::any_starts_slow(std::u32string_view after) const {
  // Reads after.front() unchecked: any_starts has already ruled out an empty text.
  return std::ranges::any_of(
      items_, [&](const std::u32string& item) { return item.front() == after.front() && after.starts_with(item); });
}

bool RuleItems::any_ends_slow(std::u32string_view before) const {
  return std::ranges::any_of(
      items_, [&](const std::u32string& item) { return item.back() == before.back() && before.ends_with(item); });
}

}  // namespace quarnelle::compliance::detail
