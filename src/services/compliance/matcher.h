#pragma once
// The term matcher: compiled once per check from the effective entry list and
// the built-in boundary rules, it finds every entry term in a text in one pass
// over the text's normalised form and reports hits in character positions of
// the text as written. The scan reads the text in place: the normalised form
// is made character by character as the pass goes, and positions are counted
// only where a term is found.
//
// A compiled Matcher is immutable; any number of threads may scan with it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/compliance/bmp_set.h"
#include "services/compliance/lexicon_types.h"
#include "services/compliance/rule_items.h"
#include "services/compliance/start_sieve.h"
#include "services/compliance/transition_table.h"

namespace quarnelle::compliance {

// A boundary rule with every list item normalised; items that normalise to
// nothing are left out.
struct CompiledRule {
  std::string rule_id;
  std::vector<std::u32string> next_any;
  std::vector<std::u32string> prev_any;
  std::vector<std::u32string> except_next_any;
  std::vector<std::u32string> prev_only_if_next_any;
  std::vector<std::u32string> prev_only_except_next_any;
};

struct Pattern {
  std::u32string chars;      // a normalised term, never empty
  std::size_t entry_index;   // the first entry with this normalised term
};

// Positions count characters of the scanned text as written; `end` exclusive.
struct RawHit {
  std::size_t entry_index = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const RawHit&, const RawHit&) = default;
};

// A candidate that a boundary rule removed.
struct SuppressedHit {
  std::string rule_id;
  std::size_t entry_index = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const SuppressedHit&, const SuppressedHit&) = default;
};

struct ScanHits {
  // Sorted by start, then longer first, then entry_index.
  std::vector<RawHit> hits;
  // In the order the scan met them.
  std::vector<SuppressedHit> suppressed;
};

class Matcher {
 public:
  static constexpr std::uint32_t k_root = 0;
  static constexpr std::uint32_t k_no_state = TransitionTable::k_none;
  static constexpr std::uint32_t k_no_pattern = UINT32_MAX;

  // The entry list the matcher was compiled from; hits name entries by index.
  const std::vector<MatchEntry>& entries() const { return entries_; }
  // Distinct normalised terms in order of first appearance.
  const std::vector<Pattern>& patterns() const { return patterns_; }
  // Length in characters of the longest pattern.
  std::size_t longest() const { return longest_; }
  // Compiled boundary rules by normalised rule term, in the lexicon's order.
  const std::unordered_map<std::u32string, std::vector<CompiledRule>>& rules_by_term() const {
    return rules_by_term_;
  }
  // The boundary rules that name the pattern's term (often none), in the
  // lexicon's order, ready for the scan.
  const std::vector<detail::ScanRule>& pattern_rules(std::uint32_t pattern_index) const {
    return pattern_rules_[pattern_index];
  }
  // The longest rule item that must stand before a candidate (prev_any), and
  // after it (the other lists): how much of the text around a candidate the
  // rules can look at.
  std::size_t longest_item_before() const { return longest_item_before_; }
  std::size_t longest_item_after() const { return longest_item_after_; }

  // False when no pattern begins with `c`: the scan's shortcut past the
  // characters that cannot start a hit, which are nearly all of them.
  bool may_start_pattern(char32_t c) const {
    return c >= 0x10000 || first_chars_.contains(c);
  }
  // For an input character below U+10000: true exactly when one of the
  // characters the normaliser makes of it begins a pattern. The scan passes
  // every other character by without normalising it.
  bool may_start_scan(char32_t c) const { return scan_starts_.contains(c); }
  // False when no pattern is the one character `first` and none begins with
  // the two characters `first`, `second` (both normalised); true may be
  // wrong. Lets the scan pass by most characters that begin a term without
  // walking the trie.
  bool may_begin_with(char32_t first, char32_t second) const {
    if (first < 0x10000 && !one_char_patterns_.contains(first)) {
      const std::uint32_t bit = pair_bit(first, second);
      return (pair_bits_[bit >> 6] >> (bit & 63)) & 1;
    }
    return true;
  }
  // The scan's sieve over those characters.
  const detail::StartSieve& start_sieve() const { return start_sieve_; }
  // The state reached from `state` by `c`, or k_no_state.
  std::uint32_t next_state(std::uint32_t state, char32_t c) const {
    return transitions_.find(state, c);
  }
  // Index of the pattern that ends in `state`, or k_no_pattern.
  std::uint32_t pattern_ending_at(std::uint32_t state) const { return pattern_at_state_[state]; }

 private:
  friend Matcher compile_matcher(std::vector<MatchEntry> entries,
                                 std::span<const BoundaryRule> boundary_rules);
  Matcher() = default;

  std::vector<MatchEntry> entries_;
  std::vector<Pattern> patterns_;
  TransitionTable transitions_;
  std::vector<std::uint32_t> pattern_at_state_{k_no_pattern};  // the root marks nothing
  std::size_t longest_ = 0;
  std::vector<std::vector<detail::ScanRule>> pattern_rules_;
  std::size_t longest_item_before_ = 0;
  std::size_t longest_item_after_ = 0;
  // The Basic Multilingual Plane characters that begin a pattern.
  detail::BmpSet first_chars_;
  // See may_start_scan.
  detail::BmpSet scan_starts_;
  // See may_begin_with: the patterns of one character (below U+10000), and
  // the first two characters of the others, hashed to one bit of a table
  // with at least sixteen bits per pattern, so that few pairs of a text
  // share a bit with a pattern's.
  detail::BmpSet one_char_patterns_;
  std::vector<std::uint64_t> pair_bits_;
  unsigned pair_shift_ = 32;
  std::uint32_t pair_bit(char32_t first, char32_t second) const {
    return ((static_cast<std::uint32_t>(first) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(second) * 0x85EBCA77u)) >>
           pair_shift_;
  }
  detail::StartSieve start_sieve_;
  std::unordered_map<std::u32string, std::vector<CompiledRule>> rules_by_term_;
};

// Takes the entry list (only `term` is read) and reads the rules. The first
// entry with a given normalised term owns its pattern; a later entry with the
// same normalised term, or one whose term normalises to nothing, never matches.
Matcher compile_matcher(std::vector<MatchEntry> entries, std::span<const BoundaryRule> boundary_rules);

// Every hit of every pattern in `text`. Hits of one pattern never overlap (the
// earliest wins); hits of different patterns may overlap or nest. A candidate
// removed by a boundary rule is listed as suppressed and does not block a later
// overlapping hit of its pattern.
ScanHits scan_text_hits(const Matcher& matcher, std::string_view text);

}  // namespace quarnelle::compliance
