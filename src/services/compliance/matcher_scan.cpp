// The matcher's scan: one pass over the text as written. The text is taken 64
// bytes at a time: the ASCII characters and three-byte forms of a stretch are
// sifted by their bytes (start_sieve.h) and those that pass are looked up in
// the matcher's tables; only a character that may begin a term is decoded and
// normalised, and unless the character after it rules that out it starts a
// walk down the trie (reading the following characters through a cursor).
// Bytes of any other kind are decoded one character at a time. Character
// positions are counted as the stretches pass; only a term found on a walk
// gets, when a boundary rule names it, the few normalised characters around
// it.

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "services/compliance/kept_char_cursor.h"
#include "services/compliance/matcher.h"
#include "services/compliance/utf8_window.h"

namespace quarnelle::compliance {
namespace {

using detail::KeptCharCursor;
using detail::place_key;

class Scanner {
 public:
  Scanner(const Matcher& matcher, std::string_view text)
      : matcher_(matcher), text_(text), last_end_(matcher.patterns().size(), 0) {}

  ScanHits run() {
    const std::size_t size = text_.size();
    std::size_t pos = 0;
    while (size - pos >= detail::k_window_reach) pos = scan_window(pos);
    while (pos < size) pos = scan_char(pos);
    std::ranges::sort(result_.hits, [](const RawHit& a, const RawHit& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.end != b.end) return a.end > b.end;
      return a.entry_index < b.entry_index;
    });
    return std::move(result_);
  }

 private:
  // Scans the 64 bytes from `pos` (a character boundary) and returns the
  // character boundary where the scan goes on. A one- or three-byte character
  // whose normal form cannot begin a pattern (nearly every character of a
  // Chinese text) costs at most one look at the matcher's tables; the
  // stretch is read character by character from the first byte of any other
  // kind.
  std::size_t scan_window(std::size_t pos) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data()) + pos;
    const detail::StartSieve& sieve = matcher_.start_sieve();
    detail::Utf8Window window;
    std::uint64_t maybe;
    if (sieve.usable()) {
      maybe = sieve.sift(bytes, window);
    } else {
      window = detail::classify_utf8_window(bytes);
      maybe = window.ascii | window.three_byte;
    }
    // The sieve tells ASCII characters exactly.
    std::uint64_t stops = sieve.usable() ? maybe & window.ascii : 0;
    for (std::uint64_t rest = sieve.usable() ? 0 : window.ascii; rest != 0; rest &= rest - 1) {
      const auto i = static_cast<unsigned>(std::countr_zero(rest));
      stops |= std::uint64_t{matcher_.may_start_scan(bytes[i])} << i;
    }
    for (std::uint64_t rest = maybe & window.three_byte; rest != 0; rest &= rest - 1) {
      const auto i = static_cast<unsigned>(std::countr_zero(rest));
      stops |= std::uint64_t{matcher_.may_start_scan(three_byte_value(bytes + i))} << i;
    }
    const std::uint64_t starts = window.ascii | window.three_byte;
    std::size_t plain = window.other == 0 ? detail::k_window_bytes : std::countr_zero(window.other);
    for (stops &= bits_below(plain); stops != 0; stops &= stops - 1) {
      const auto i = static_cast<unsigned>(std::countr_zero(stops));
      if (bytes[i] >= 0x80 && leads_nowhere(pos + i)) continue;
      look_at(pos + i, chars_before_ + detail::count_bits(starts & bits_below(i)));
    }
    chars_before_ += detail::count_bits(starts & bits_below(plain));
    if (plain == detail::k_window_bytes) {
      // A three-byte form that begins in the last two bytes ends past them.
      return pos + detail::k_window_bytes + ((window.three_byte >> 62) & 1) + 2 * (window.three_byte >> 63);
    }
    std::size_t at = pos + plain;
    while (at < pos + detail::k_window_bytes) at = scan_char(at);
    return at;
  }

  static std::uint64_t bits_below(std::size_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  }

  // Decodes the character at byte `pos` and looks closer when its normal form
  // may begin a pattern; returns where the next character begins.
  std::size_t scan_char(std::size_t pos) {
    const std::size_t at = pos;
    const char32_t c = next_utf8_char(text_, pos);
    look_closer(at, c, pos, chars_before_);
    ++chars_before_;
    return pos;
  }

  // The ASCII character or well-formed three-byte form at byte `at`, which the
  // tables say may begin a pattern, is the input character at `position`.
  void look_at(std::size_t at, std::size_t position) {
    std::size_t next = at;
    const char32_t c = next_utf8_char(text_, next);
    look_closer(at, c, next, position);
  }

  // True when the character at `pos`, a three-byte form that stops the scan,
  // need not be looked at after all: it is kept as it is, it is no pattern
  // of its own, and no pattern begins with it and the character after it (a
  // three-byte form kept as it is, so the next normalised character). Most
  // characters that begin a term are followed by one that does not continue
  // it.
  bool leads_nowhere(std::size_t pos) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    if (text_.size() - pos < 6 || (bytes[pos + 3] & 0xF0) != 0xE0 || (bytes[pos + 4] & 0xC0) != 0x80 ||
        (bytes[pos + 5] & 0xC0) != 0x80)
      return false;
    const char32_t first = three_byte_value(bytes + pos);
    const char32_t second = three_byte_value(bytes + pos + 3);
    if (!detail::is_kept_as_it_is(first) || !detail::is_kept_as_it_is(second)) return false;
    return !matcher_.may_begin_with(first, second);
  }

  static char32_t three_byte_value(const unsigned char* form) {
    return (char32_t{form[0] & 0x0Fu} << 12) | (char32_t{form[1] & 0x3Fu} << 6) | (form[2] & 0x3Fu);
  }

  // Normalises the input character `c` at byte `at` (the next one begins at
  // `next`; it is the input character at `position`) and walks from each of
  // its kept characters that begins a pattern.
  void look_closer(std::size_t at, char32_t c, std::size_t next, std::size_t position) {
    if (c < 0x10000 && !matcher_.may_start_scan(c)) return;
    char32_t mapped[3];
    const std::size_t count = detail::map_match_char(c, mapped);
    for (std::size_t k = 0; k < count; ++k) {
      if (!matcher_.may_start_pattern(mapped[k])) continue;
      walk(at, k, mapped[k], k + 1 < count ? KeptCharCursor(text_, at, k + 1) : KeptCharCursor(text_, next, 0, 1),
           position);
    }
  }

  // Walks the trie from the kept character `first` (the `k`-th of the input
  // character at byte `at` and position `start`), reading the characters
  // after it from `rest`, and takes every term that ends on the way.
  void walk(std::size_t at, std::size_t k, char32_t first, KeptCharCursor&& rest, std::size_t start) {
    std::uint32_t state = matcher_.next_state(Matcher::k_root, first);
    if (state == Matcher::k_no_state) return;
    const std::uint64_t start_place = place_key(at, k);
    std::uint64_t last_place = start_place;
    std::size_t chars_passed = 0;
    for (std::size_t read = 1;; ++read) {
      const std::uint32_t pattern_index = matcher_.pattern_ending_at(state);
      // Hits of one pattern never overlap: the earliest wins.
      if (pattern_index != Matcher::k_no_pattern && start_place >= last_end_[pattern_index]) {
        const std::size_t end = start + chars_passed + 1;
        const Pattern& pattern = matcher_.patterns()[pattern_index];
        if (const detail::ScanRule* rule = suppressing_rule(pattern_index, at, k, rest)) {
          result_.suppressed.push_back(SuppressedHit{rule->rule_id, pattern.entry_index, start, end});
        } else {
          last_end_[pattern_index] = last_place + 1;
          result_.hits.push_back(RawHit{pattern.entry_index, start, end});
        }
      }
      char32_t c;
      if (read >= matcher_.longest() || !rest.next(c)) return;
      state = matcher_.next_state(state, c);
      if (state == Matcher::k_no_state) return;
      last_place = rest.last_place();
      chars_passed = rest.chars_passed();
    }
  }

  // The first rule of the pattern's term that removes this candidate, if any;
  // `rest` reads the normalised text after it. The normalised text before it
  // is read only when a rule looks there.
  const detail::ScanRule* suppressing_rule(std::uint32_t pattern_index, std::size_t at, std::size_t k,
                                           const KeptCharCursor& rest) {
    const std::vector<detail::ScanRule>& rules = matcher_.pattern_rules(pattern_index);
    if (rules.empty()) return nullptr;
    KeptCharCursor after = rest;
    following_.clear();
    for (char32_t c; following_.size() < matcher_.longest_item_after() && after.next(c);) following_.push_back(c);
    bool before_read = false;
    const auto before = [&]() -> std::u32string_view {
      if (!before_read) kept_chars_before(at, k, matcher_.longest_item_before());
      before_read = true;
      return preceding_;
    };
    for (const detail::ScanRule& rule : rules)
      if (detail::scan_rule_suppresses(rule, before, following_)) return &rule;
    return nullptr;
  }

  // Up to `wanted` kept characters just before the place (at, k), into
  // preceding_, read again from a character boundary far enough back. Any
  // byte that is not a continuation byte begins a character, so reading from
  // there finds the characters the scan found.
  void kept_chars_before(std::size_t at, std::size_t k, std::size_t wanted) {
    std::u32string& chars = preceding_;
    chars.clear();
    if (wanted == 0) return;
    const std::uint64_t stop = place_key(at, k);
    for (std::size_t reach = wanted * 4 + 8;; reach *= 2) {
      std::size_t from = at > reach ? at - reach : 0;
      while (from > 0 && detail::is_utf8_continuation(static_cast<unsigned char>(text_[from]))) --from;
      chars.clear();
      KeptCharCursor cursor(text_, from);
      for (char32_t c; cursor.next(c) && cursor.last_place() < stop;) chars.push_back(c);
      if (chars.size() >= wanted || from == 0) break;
    }
    if (chars.size() > wanted) chars.erase(0, chars.size() - wanted);
  }

  const Matcher& matcher_;
  std::string_view text_;
  ScanHits result_;
  // Per pattern, the place just after its last accepted hit.
  std::vector<std::uint64_t> last_end_;
  // Input characters before the place the scan has reached.
  std::size_t chars_before_ = 0;
  // The normalised text around a candidate that a rule looks at.
  std::u32string preceding_;
  std::u32string following_;
};

}  // namespace

ScanHits scan_text_hits(const Matcher& matcher, std::string_view text) {
  if (matcher.patterns().empty()) return {};
  return Scanner(matcher, text).run();
}

}  // namespace quarnelle::compliance
