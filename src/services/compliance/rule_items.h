#pragma once
// The boundary rules in the form the scan asks them: "does an item of this
// list begin the text after the candidate" (or end the text before it). The
// lists run to dozens of items and nearly every question fails on the first
// character, so each list keeps a 512-bit summary of its items' first (or
// last) characters and answers most questions from that alone. Internal to
// the compliance module.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::compliance::detail {

class RuleItems {
 public:
  enum class Edge { front, back };

  RuleItems() = default;
  // `items` are never empty. `edge`: whether questions look at the items'
  // first characters (starts) or their last (ends).
  RuleItems(const std::vector<std::u32string>& items, Edge edge);

  bool empty() const { return items_.empty(); }
  // Some item is a prefix of `after`; false for an empty text or list.
  bool any_starts(std::u32string_view after) const {
    return !after.empty() && may_hold(after.front()) && any_starts_slow(after);
  }
  // Some item is a suffix of `before`; false for an empty text or list.
  bool any_ends(std::u32string_view before) const {
    return !before.empty() && may_hold(before.back()) && any_ends_slow(before);
  }

 private:
  bool may_hold(char32_t c) const { return (edge_chars_[(c >> 6) & 7] >> (c & 63)) & 1; }
  bool any_starts_slow(std::u32string_view after) const;
  bool any_ends_slow(std::u32string_view before) const;

  std::vector<std::u32string> items_;
  // Bit c % 512 for each item's first (or last) character c.
  std::array<std::uint64_t, 8> edge_chars_{};
};

// A compiled boundary rule (CompiledRule) with its lists ready for the scan.
struct ScanRule {
  std::string rule_id;
  RuleItems next_any;
  RuleItems prev_any;
  RuleItems except_next_any;
  RuleItems prev_only_if_next_any;
  RuleItems prev_only_except_next_any;
};

// Whether the rule removes a candidate with the normalised text `before` and
// `after` it (either may be cut to the longest item the rules compare them
// with). `before` is only asked for when the rule looks there.
template <class Before>
bool scan_rule_suppresses(const ScanRule& rule, Before&& before, std::u32string_view after) {
  if (rule.next_any.any_starts(after) && !rule.except_next_any.any_starts(after)) return true;
  if (rule.prev_any.empty()) return false;
  const bool prev_applies = rule.prev_only_if_next_any.empty() || after.empty() ||
                            (rule.prev_only_if_next_any.any_starts(after) &&
                             !rule.prev_only_except_next_any.any_starts(after));
  return prev_applies && rule.prev_any.any_ends(before());
}

}  // namespace quarnelle::compliance::detail
