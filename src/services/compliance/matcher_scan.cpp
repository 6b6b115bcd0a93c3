// The matcher's scan: one pass over the text as written. Each input character
// is decoded and normalised in place; only a character that can begin a term
// starts a walk down the trie (reading the following characters through a
// cursor), and only a term found there gets its character positions and, when
// a boundary rule names it, the few normalised characters around it.

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/compliance/kept_char_cursor.h"
#include "services/compliance/matcher.h"

namespace quarnelle::compliance {
namespace {

using detail::KeptCharCursor;
using detail::place_key;

// Items are never empty; their first (or last) character is compared first
// because the lists are long and nearly every item fails there.
bool starts_with_any(std::u32string_view after, const std::vector<std::u32string>& items) {
  if (after.empty()) return false;
  return std::ranges::any_of(
      items, [&](const std::u32string& item) { return item.front() == after.front() && after.starts_with(item); });
}

bool ends_with_any(std::u32string_view before, const std::vector<std::u32string>& items) {
  if (before.empty()) return false;
  return std::ranges::any_of(
      items, [&](const std::u32string& item) { return item.back() == before.back() && before.ends_with(item); });
}

// `before` and `after` are the normalised text around the candidate, so
// characters the normaliser drops never separate a term from its neighbours.
// They may be cut to the longest item the rules compare them with.
bool rule_suppresses(const CompiledRule& rule, std::u32string_view before, std::u32string_view after) {
  if (starts_with_any(after, rule.next_any) && !starts_with_any(after, rule.except_next_any)) return true;
  const bool prev_applies = rule.prev_only_if_next_any.empty() || after.empty() ||
                            (starts_with_any(after, rule.prev_only_if_next_any) &&
                             !starts_with_any(after, rule.prev_only_except_next_any));
  return prev_applies && ends_with_any(before, rule.prev_any);
}

// The four bytes as read on a little-endian machine (byte 0 lowest).
std::uint32_t little_endian(std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::big) return std::byteswap(word);
  return word;
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Bytes of [begin, end) that are not UTF-8 continuation bytes.
std::size_t count_lead_bytes(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t count = 0;
  std::size_t at = begin;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a continuation byte (0x80..0xBF) is a signed
  // byte below -64. Each lane counts down once per continuation byte, and the
  // lanes are added up before any of them can wrap.
  const __m128i below = _mm_set1_epi8(-64);
  while (end - at >= 16) {
    __m128i continuation = _mm_setzero_si128();
    for (int round = 0; round < 255 && end - at >= 16; ++round, at += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      continuation = _mm_sub_epi8(continuation, _mm_cmplt_epi8(chunk, below));
      count += 16;
    }
    const __m128i sums = _mm_sad_epu8(continuation, _mm_setzero_si128());
    count -= static_cast<std::size_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // A continuation byte has its top bit set and the next one clear; the
    // multiplication adds up the eight one-bit flags in the top byte.
    const std::uint64_t continuation = (word & ~(word << 1) & highs) >> 7;
    count += 8 - static_cast<std::size_t>((continuation * ones) >> 56);
  }
  for (; at < end; ++at) count += is_continuation_byte(text[at]) ? 0 : 1;
  return count;
}

class Scanner {
 public:
  Scanner(const Matcher& matcher, std::string_view text)
      : matcher_(matcher), text_(text), last_end_(matcher.patterns().size(), 0) {}

  ScanHits run() {
    const std::size_t size = text_.size();
    for (std::size_t pos = skip_passable(0); pos < size; pos = skip_passable(pos)) {
      const std::size_t at = pos;
      // A stray continuation byte is read as a character of its own (U+FFFD)
      // though it is no lead byte: positions count it.
      const bool stray = (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80;
      const char32_t c = next_utf8_char(text_, pos);
      look_closer(at, c, pos);
      if (stray) ++strays_since_checkpoint_;
    }
    std::ranges::sort(result_.hits, [](const RawHit& a, const RawHit& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.end != b.end) return a.end > b.end;
      return a.entry_index < b.entry_index;
    });
    return std::move(result_);
  }

 private:
  // The byte offset of the first character from `pos` on that the scan must
  // look at: a one- or three-byte character (nearly every character of a
  // Chinese text) whose normal form cannot begin a pattern is passed by after
  // one look at the matcher's table; anything else stops here.
  std::size_t skip_passable(std::size_t pos) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t size = text_.size();
    while (size - pos >= 4) {
#if defined(__SSE2__)
      // Runs of three-byte forms (Chinese text without ASCII) four at a time:
      // one look at the sixteen bytes shows whether the next twelve are four
      // three-byte forms.
      if (size - pos >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
        const __m128i form_bits = _mm_set_epi8(0, 0, 0, 0, char(0xC0), char(0xC0), char(0xF0), char(0xC0), char(0xC0),
                                               char(0xF0), char(0xC0), char(0xC0), char(0xF0), char(0xC0), char(0xC0),
                                               char(0xF0));
        const __m128i form = _mm_set_epi8(0, 0, 0, 0, char(0x80), char(0x80), char(0xE0), char(0x80), char(0x80),
                                          char(0xE0), char(0x80), char(0x80), char(0xE0), char(0x80), char(0x80),
                                          char(0xE0));
        const __m128i same = _mm_cmpeq_epi8(_mm_and_si128(chunk, form_bits), form);
        if ((_mm_movemask_epi8(same) & 0x0FFF) == 0x0FFF) {
          // One branch for the four looks (most blocks pass).
          const unsigned stops = three_byte_form_stops(bytes + pos) | three_byte_form_stops(bytes + pos + 3) << 1 |
                                 three_byte_form_stops(bytes + pos + 6) << 2 |
                                 three_byte_form_stops(bytes + pos + 9) << 3;
          if (stops != 0) {
            pos += 3 * static_cast<std::size_t>(std::countr_zero(stops));
            if (!leads_nowhere(pos)) return pos;
            pos += 3;
            continue;
          }
          pos += 12;
          continue;
        }
      }
#endif
      std::uint32_t word;
      std::memcpy(&word, bytes + pos, 4);
      word = little_endian(word);
      if ((word & 0x80) == 0) {
        if (matcher_.may_start_scan(word & 0x7F)) return pos;
        ++pos;
        continue;
      }
      if ((word & 0xC0C0F0) != 0x8080E0 || (three_byte_form_stops(bytes + pos) && !leads_nowhere(pos))) return pos;
      pos += 3;
    }
    return pos;
  }

  // True when the character at `pos`, a three-byte form that stops the scan,
  // need not be looked at after all: it is kept as it is, it completes no
  // pattern, and the character after it (a three-byte form kept as it is,
  // so the next normalised character) continues none. Most characters that
  // begin a term are followed by one that does not continue it.
  bool leads_nowhere(std::size_t pos) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    if (text_.size() - pos < 6 || (bytes[pos + 3] & 0xF0) != 0xE0 || (bytes[pos + 4] & 0xC0) != 0x80 ||
        (bytes[pos + 5] & 0xC0) != 0x80)
      return false;
    const char32_t first = three_byte_value(bytes + pos);
    const char32_t second = three_byte_value(bytes + pos + 3);
    if (!detail::is_kept_as_it_is(first) || !detail::is_kept_as_it_is(second)) return false;
    const std::uint32_t state = matcher_.next_state(Matcher::k_root, first);
    return state != Matcher::k_no_state && matcher_.pattern_ending_at(state) == Matcher::k_no_pattern &&
           matcher_.next_state(state, second) == Matcher::k_no_state;
  }

  static char32_t three_byte_value(const unsigned char* form) {
    return (char32_t{form[0] & 0x0Fu} << 12) | (char32_t{form[1] & 0x3Fu} << 6) | (form[2] & 0x3Fu);
  }

  // 1 when the three-byte form at `form` (a lead E0..EF and two continuation
  // bytes, checked by the caller) stops the scan, else 0: its value c, as
  // c >> 6 and c & 63, comes straight from the bytes.
  unsigned three_byte_form_stops(const unsigned char* form) const {
    const std::uint32_t high = (std::uint32_t{form[0] & 0x0Fu} << 6) | (form[1] & 0x3Fu);
    return static_cast<unsigned>((matcher_.three_byte_stops(high) >> (form[2] & 0x3F)) & 1);
  }

  // Normalises the input character `c` at byte `at` (the next one begins at
  // `next`) and walks from each of its kept characters that begins a pattern.
  void look_closer(std::size_t at, char32_t c, std::size_t next) {
    if (c < 0x10000 && !matcher_.may_start_scan(c)) return;
    char32_t mapped[3];
    const std::size_t count = detail::map_match_char(c, mapped);
    for (std::size_t k = 0; k < count; ++k) {
      if (!matcher_.may_start_pattern(mapped[k])) continue;
      walk(at, k, mapped[k], k + 1 < count ? KeptCharCursor(text_, at, k + 1) : KeptCharCursor(text_, next, 0, 1));
    }
  }

  // Walks the trie from the kept character `first` (the `k`-th of the input
  // character at byte `at`), reading the characters after it from `rest`, and
  // takes every term that ends on the way.
  void walk(std::size_t at, std::size_t k, char32_t first, KeptCharCursor&& rest) {
    std::uint32_t state = matcher_.next_state(Matcher::k_root, first);
    if (state == Matcher::k_no_state) return;
    const std::uint64_t start_place = place_key(at, k);
    std::optional<std::size_t> start;  // the position of the input character at `at`
    std::uint64_t last_place = start_place;
    std::size_t chars_passed = 0;
    for (std::size_t read = 1;; ++read) {
      const std::uint32_t pattern_index = matcher_.pattern_ending_at(state);
      // Hits of one pattern never overlap: the earliest wins.
      if (pattern_index != Matcher::k_no_pattern && start_place >= last_end_[pattern_index]) {
        if (!start) start = position_of(at);
        const std::size_t end = *start + chars_passed + 1;
        const Pattern& pattern = matcher_.patterns()[pattern_index];
        if (const CompiledRule* rule = suppressing_rule(pattern_index, at, k, rest)) {
          result_.suppressed.push_back(SuppressedHit{rule->rule_id, pattern.entry_index, *start, end});
        } else {
          last_end_[pattern_index] = last_place + 1;
          result_.hits.push_back(RawHit{pattern.entry_index, *start, end});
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
  // `after` reads the normalised text after it.
  const CompiledRule* suppressing_rule(std::uint32_t pattern_index, std::size_t at, std::size_t k,
                                       const KeptCharCursor& rest) {
    const std::vector<CompiledRule>& rules = matcher_.pattern_rules(pattern_index);
    if (rules.empty()) return nullptr;
    KeptCharCursor after = rest;
    following_.clear();
    for (char32_t c; following_.size() < matcher_.longest_item_after() && after.next(c);) following_.push_back(c);
    kept_chars_before(at, k, matcher_.longest_item_before());
    for (const CompiledRule& rule : rules)
      if (rule_suppresses(rule, preceding_, following_)) return &rule;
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
      while (from > 0 && is_continuation_byte(text_[from])) --from;
      chars.clear();
      KeptCharCursor cursor(text_, from);
      for (char32_t c; cursor.next(c) && cursor.last_place() < stop;) chars.push_back(c);
      if (chars.size() >= wanted || from == 0) break;
    }
    if (chars.size() > wanted) chars.erase(0, chars.size() - wanted);
  }

  // The character position of the input character at byte `at`, counted on
  // from the last position asked for (the scan asks in text order): every
  // byte that is not a continuation byte begins a character, and so does each
  // stray continuation byte the scan met.
  std::size_t position_of(std::size_t at) {
    checkpoint_position_ += count_lead_bytes(text_, checkpoint_offset_, at) + strays_since_checkpoint_;
    checkpoint_offset_ = at;
    strays_since_checkpoint_ = 0;
    return checkpoint_position_;
  }

  const Matcher& matcher_;
  std::string_view text_;
  ScanHits result_;
  // Per pattern, the place just after its last accepted hit.
  std::vector<std::uint64_t> last_end_;
  std::size_t checkpoint_offset_ = 0;
  std::size_t checkpoint_position_ = 0;
  std::size_t strays_since_checkpoint_ = 0;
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
