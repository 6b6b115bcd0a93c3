#pragma once
// Looking at text eight bytes at a time: scans over whole files or long texts
// look for a few byte values, and most words hold none.
//
// Pure functions; thread-safe.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarnelle {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080ULL;

// The eight bytes of `text` from `at`; at + 8 <= text.size().
inline std::uint64_t load_word(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// True when one of the bytes of `word` is `byte`.
constexpr bool word_has_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t v = word ^ (kByteOnes * byte);
  return ((v - kByteOnes) & ~v & kByteHighs) != 0;
}

// True when one of the bytes of `word` is below `limit` (at most 0x80).
constexpr bool word_has_byte_below(std::uint64_t word, unsigned char limit) {
  return ((word - kByteOnes * limit) & ~word & kByteHighs) != 0;
}

// The place of the first of the bytes `a`, `b` and `c` in `text` from `at`,
// or its size when none follows. Sixteen bytes at a time where vector
// registers are at hand (SSE2 on x86-64), else a word at a time.
inline std::size_t find_first_of_bytes(std::string_view text, std::size_t at, char a, char b, char c) {
  const auto ua = static_cast<unsigned char>(a);
  const auto ub = static_cast<unsigned char>(b);
  const auto uc = static_cast<unsigned char>(c);
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  while (at + 16 <= text.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
    at += 16;
  }
#endif
  while (at + 8 <= text.size()) {
    const std::uint64_t word = load_word(text, at);
    if (word_has_byte(word, ua) || word_has_byte(word, ub) || word_has_byte(word, uc)) break;
    at += 8;
  }
  for (; at < text.size(); ++at) {
    const char byte = text[at];
    if (byte == a || byte == b || byte == c) return at;
  }
  return text.size();
}

}  // namespace quarnelle
