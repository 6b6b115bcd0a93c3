#include "services/compliance/matcher.h"

#include <algorithm>
#include <utility>

#include "services/compliance/normalize.h"
#include "services/compliance/normalize_walk.h"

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

bool starts_with_any(std::u32string_view after, const std::vector<std::u32string>& items) {
  return std::ranges::any_of(items, [&](const std::u32string& item) { return after.starts_with(item); });
}

bool ends_with_any(std::u32string_view before, const std::vector<std::u32string>& items) {
  return std::ranges::any_of(items, [&](const std::u32string& item) { return before.ends_with(item); });
}

// `before` and `after` are the normalised text around the candidate, so
// characters the normaliser drops never separate a term from its neighbours.
bool rule_suppresses(const CompiledRule& rule, std::u32string_view before, std::u32string_view after) {
  if (starts_with_any(after, rule.next_any) && !starts_with_any(after, rule.except_next_any)) return true;
  const bool prev_applies = rule.prev_only_if_next_any.empty() || after.empty() ||
                            (starts_with_any(after, rule.prev_only_if_next_any) &&
                             !starts_with_any(after, rule.prev_only_except_next_any));
  return prev_applies && ends_with_any(before, rule.prev_any);
}

const CompiledRule* first_suppressing_rule(const Matcher& matcher, const Pattern& pattern,
                                           std::u32string_view before, std::u32string_view after) {
  const auto found = matcher.rules_by_term().find(pattern.chars);
  if (found == matcher.rules_by_term().end()) return nullptr;
  for (const CompiledRule& rule : found->second) {
    if (rule_suppresses(rule, before, after)) return &rule;
  }
  return nullptr;
}

}  // namespace

Matcher compile_matcher(std::vector<MatchEntry> entries, std::span<const BoundaryRule> boundary_rules) {
  Matcher matcher;
  matcher.entries_ = std::move(entries);
  std::uint32_t state_count = 1;
  for (std::size_t index = 0; index < matcher.entries_.size(); ++index) {
    std::u32string chars = normalize_match_text(matcher.entries_[index].term).chars;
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
    if (chars[0] < 0x10000) matcher.first_char_bits_[chars[0] >> 6] |= std::uint64_t{1} << (chars[0] & 63);
    matcher.patterns_.push_back(Pattern{std::move(chars), index});
  }
  for (const BoundaryRule& rule : boundary_rules) {
    std::u32string term = normalize_match_text(rule.term).chars;
    if (term.empty()) continue;
    matcher.rules_by_term_[std::move(term)].push_back(compile_rule(rule));
  }
  return matcher;
}

ScanHits scan_text_hits(const Matcher& matcher, std::string_view text) {
  ScanHits result;
  if (matcher.patterns().empty()) return result;
  // The normalised text with the input position of each kept character; the
  // end of a kept character in the input is always its position plus one.
  std::u32string chars;
  std::vector<std::size_t> source_start;
  chars.reserve(text.size());
  source_start.reserve(text.size());
  detail::for_each_kept_char(text, [&](char32_t c, std::size_t position) {
    chars.push_back(c);
    source_start.push_back(position);
  });
  const std::u32string_view view = chars;

  // Normalised end of each pattern's last accepted hit.
  std::vector<std::size_t> last_end(matcher.patterns().size(), 0);
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (!matcher.may_start_pattern(view[i])) continue;
    std::uint32_t state = Matcher::k_root;
    const std::size_t stop = std::min(view.size(), i + matcher.longest());
    for (std::size_t j = i; j < stop; ++j) {
      state = matcher.next_state(state, view[j]);
      if (state == Matcher::k_no_state) break;
      const std::uint32_t pattern_index = matcher.pattern_ending_at(state);
      if (pattern_index == Matcher::k_no_pattern || i < last_end[pattern_index]) continue;
      const Pattern& pattern = matcher.patterns()[pattern_index];
      const std::size_t e = j + 1;
      const std::size_t start = source_start[i];
      const std::size_t end = source_start[e - 1] + 1;
      if (const CompiledRule* rule =
              first_suppressing_rule(matcher, pattern, view.substr(0, i), view.substr(e))) {
        result.suppressed.push_back(SuppressedHit{rule->rule_id, pattern.entry_index, start, end});
        continue;
      }
      last_end[pattern_index] = e;
      result.hits.push_back(RawHit{pattern.entry_index, start, end});
    }
  }
  std::ranges::sort(result.hits, [](const RawHit& a, const RawHit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    return a.entry_index < b.entry_index;
  });
  return result;
}

}  // namespace quarnelle::compliance
