/*
 * Compiles lexicon terms and boundary rules into the tables that the text scan reads. Terms and
 * rule items go through the same normaliser, so a rule finds its pattern by equal normalised term.
 * The order of steps matters: the trie pass fixes the patterns, their number sizes the pair table,
 * rules are grouped by term before they are laid out per pattern, and the start sieve is built
 * from the finished set of start characters.
 */
#include "services/compliance/matcher.h"

#include <algorithm>
#include <utility>

#include "services/compliance/fold_index.h"
#include "services/text_rules/normalize.h"

namespace quarnelle::compliance {

namespace {

std::vector<std::u32string> normalize_items(const std::vector<std::string>& items) {
  std::vector<std::u32string> normalized;
  normalized.reserve(items.size());
  for (const std::string& item : items) {
    std::u32string chars = normalize_match_text(item).chars;
    if (!chars.empty()) normalized.push_back(std::move(chars));
  }
  return normalized;
}

CompiledRule compile_rule(const BoundaryRule& rule) {
  return CompiledRule{
      .rule_id = rule.id,
      .next_any = normalize_items(rule.next_any),
      .prev_any = normalize_items(rule.prev_any),
      .except_next_any = normalize_items(rule.except_next_any),
      .prev_only_if_next_any = normalize_items(rule.prev_only_if_next_any),
      .prev_only_except_next_any = normalize_items(rule.prev_only_except_next_any),
  };
}

std::size_t longest_item(const std::vector<std::u32string>& items) {
  std::size_t longest = 0;
  for (const std::u32string& item : items) longest = std::max(longest, item.size());
  return longest;
}

// Only prev_any is held against the text before a candidate, hence its back edge; the other lists,
// the prev_only ones included, are held against the text that follows.
detail::ScanRule make_scan_rule(const CompiledRule& rule) {
  using Edge = detail::RuleItems::Edge;
  return detail::ScanRule{
      .rule_id = rule.rule_id,
      .next_any = detail::RuleItems(rule.next_any, Edge::front),
      .prev_any = detail::RuleItems(rule.prev_any, Edge::back),
      .except_next_any = detail::RuleItems(rule.except_next_any, Edge::front),
      .prev_only_if_next_any = detail::RuleItems(rule.prev_only_if_next_any, Edge::front),
      .prev_only_except_next_any = detail::RuleItems(rule.prev_only_except_next_any, Edge::front),
  };
}

}  // namespace

Matcher compile_matcher(std::vector<MatchEntry> entries, std::span<const BoundaryRule> boundary_rules) {
  Matcher matcher;
  matcher.entries_ = std::move(entries);
  // State 0 is the root, whose slot pattern_at_state_ already holds. Each new state appends one
  // slot there, so a state's number is also its index. The normalised terms ab and ac give a state
  // 1, ab state 2 and ac state 3.
  std::uint32_t state_count = 1;
  for (std::size_t index = 0; index < matcher.entries_.size(); ++index) {
    std::u32string chars = normalize_match_text(matcher.entries_[index].term).chars;
    // The entry stays in entries_ without a pattern, so the indexes of the others do not shift.
    if (chars.empty()) continue;
    std::uint32_t state = Matcher::k_root;
    for (char32_t c : chars) {
      std::uint32_t next = matcher.transitions_.find(state, c);
      if (next == TransitionTable::k_none) {
        next = state_count++;
        matcher.transitions_.insert(state, c, next);
        matcher.pattern_at_state_.push_back(Matcher::k_no_pattern);
      }
      state = next;
    }
    // An earlier entry with the same normalised term already owns this state.
    if (matcher.pattern_at_state_[state] != Matcher::k_no_pattern) continue;
    matcher.pattern_at_state_[state] = static_cast<std::uint32_t>(matcher.patterns_.size());
    matcher.longest_ = std::max(matcher.longest_, chars.size());
    // Characters from U+10000 up are not recorded here; may_start_pattern lets them all through
    // instead.
    if (chars[0] < 0x10000) matcher.first_chars_.insert(chars[0]);
    if (chars.size() == 1 && chars[0] < 0x10000) matcher.one_char_patterns_.insert(chars[0]);
    matcher.patterns_.push_back(Pattern{std::move(chars), index});
  }
  // Sizes the pair table as a power of two from 2^14 to 2^22, aiming at 16 bits per pattern. For
  // 3000 patterns 48000 bits are wanted, so the loop stops at 2^16, the shift is 16 and the table
  // has 1024 words. Where the upper limit cuts in, more pairs share a bit, which costs extra walks
  // but loses no hit.
  unsigned pair_bits_log2 = 14;
  while (pair_bits_log2 < 22 && (std::size_t{1} << pair_bits_log2) < matcher.patterns_.size() * 16) ++pair_bits_log2;
  matcher.pair_shift_ = 32 - pair_bits_log2;
  matcher.pair_bits_.assign((std::size_t{1} << pair_bits_log2) / 64, 0);
  for (const Pattern& pattern : matcher.patterns_) {
    if (pattern.chars.size() < 2) continue;
    const std::uint32_t bit = matcher.pair_bit(pattern.chars[0], pattern.chars[1]);
    matcher.pair_bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
  for (const BoundaryRule& rule : boundary_rules) {
    std::u32string term = normalize_match_text(rule.term).chars;
    if (term.empty()) continue;
    CompiledRule compiled = compile_rule(rule);
    matcher.longest_item_before_ = std::max(matcher.longest_item_before_, longest_item(compiled.prev_any));
    for (const auto* items : {&compiled.next_any, &compiled.except_next_any, &compiled.prev_only_if_next_any,
                              &compiled.prev_only_except_next_any})
      matcher.longest_item_after_ = std::max(matcher.longest_item_after_, longest_item(*items));
    matcher.rules_by_term_[std::move(term)].push_back(std::move(compiled));
  }
  for (const Pattern& pattern : matcher.patterns_) {
    const auto rules = matcher.rules_by_term_.find(pattern.chars);
    // Added before the test below, so that a pattern without rules gets an empty list and
    // pattern_rules_ stays parallel to patterns_.
    std::vector<detail::ScanRule>& scan_rules = matcher.pattern_rules_.emplace_back();
    if (rules == matcher.rules_by_term_.end()) continue;
    for (const CompiledRule& rule : rules->second) scan_rules.push_back(make_scan_rule(rule));
  }
  // An input character may begin a pattern when one of its kept characters
  // begins one: the character itself if the normaliser keeps it unchanged,
  // and every character that folds to it.
  for (const Pattern& pattern : matcher.patterns_) {
    const char32_t first = pattern.chars.front();
    if (first < 0x10000 && detail::is_kept_unchanged(first)) matcher.scan_starts_.insert(first);
    for (const char32_t input : detail::inputs_folding_to(first)) matcher.scan_starts_.insert(input);
  }
  matcher.start_sieve_ = detail::StartSieve(matcher.scan_starts_);
  return matcher;
}

}  // namespace quarnelle::compliance
