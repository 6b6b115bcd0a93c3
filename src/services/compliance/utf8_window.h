#pragma once
// Sorts the bytes of a 64-byte stretch of UTF-8 text into what the compliance
// scan needs to pass over it without decoding: where ASCII characters and
// three-byte forms begin, and which bytes are anything else. Nearly every
// character of a Chinese text is one of the first two, so the scan looks up
// only those in its tables and decodes the rest one character at a time.
// Internal to the compliance module.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarnelle::compliance::detail {

// Bit i of each mask stands for byte i of the stretch.
struct Utf8Window {
  // Bytes below 0x80.
  std::uint64_t ascii = 0;
  // Leads of well-formed three-byte forms: a lead E0..EF and two
  // continuation bytes, neither an overlong form nor a surrogate. The bytes
  // after a lead near the end may lie past the stretch (they are read).
  std::uint64_t three_byte = 0;
  // Bytes that neither kind covers: leads of other lengths, broken forms and
  // stray continuation bytes.
  std::uint64_t other = 0;
};

inline constexpr std::size_t k_window_bytes = 64;
// How many bytes from the start of a stretch classify_utf8_window reads.
inline constexpr std::size_t k_window_reach = k_window_bytes + 2;

// The number of set bits, inline: std::popcount calls a library function
// where the build may not assume the processor's own instruction, and the
// scan counts characters once per stretch and once per place it looks at.
inline unsigned count_bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

inline bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// For a lead E0..EF followed by two continuation bytes: false for the leads
// E0 and ED when the form is overlong or a surrogate.
inline bool is_well_formed_three_byte(const unsigned char* form) {
  return (form[0] != 0xE0 || form[1] >= 0xA0) && (form[0] != 0xED || form[1] < 0xA0);
}

// The window of the 64 bytes at `bytes` from four masks of them: bytes with
// the top bit set, continuation bytes, leads E0..EF, and the leads E0 and ED.
// Reads the two bytes after the 64.
inline Utf8Window utf8_window_from_masks(const unsigned char* bytes, std::uint64_t high, std::uint64_t continuation,
                                         std::uint64_t lead3, std::uint64_t lead_e0_or_ed) {
  const std::uint64_t after_64 = is_utf8_continuation(bytes[64]);
  const std::uint64_t after_65 = is_utf8_continuation(bytes[65]);
  const std::uint64_t second = (continuation >> 1) | (after_64 << 63);
  const std::uint64_t third = (continuation >> 2) | (after_64 << 62) | (after_65 << 63);
  Utf8Window window;
  window.ascii = ~high;
  window.three_byte = lead3 & second & third;
  // Rare in text: the two leads whose forms may be no character at all.
  for (std::uint64_t rest = window.three_byte & lead_e0_or_ed; rest != 0; rest &= rest - 1) {
    const int i = std::countr_zero(rest);
    if (!is_well_formed_three_byte(bytes + i)) window.three_byte &= ~(std::uint64_t{1} << i);
  }
  window.other = ~(window.ascii | window.three_byte | (window.three_byte << 1) | (window.three_byte << 2));
  return window;
}

// `bytes` must have k_window_reach readable bytes.
inline Utf8Window classify_utf8_window(const unsigned char* bytes) {
  std::uint64_t high = 0;
  std::uint64_t continuation = 0;
  std::uint64_t lead3 = 0;
  std::uint64_t lead_e0_or_ed = 0;
#if defined(__SSE2__)
  const __m128i below_lead = _mm_set1_epi8(-64);  // continuation bytes are signed -128..-65
  const __m128i lead_bits = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i lead_form = _mm_set1_epi8(static_cast<char>(0xE0));
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const unsigned shift = 16 * static_cast<unsigned>(part);
    high |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(chunk))} << shift;
    continuation |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(chunk, below_lead)))}
                    << shift;
    lead3 |= std::uint64_t{static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chunk, lead_bits), lead_form)))}
             << shift;
    const __m128i e0_or_ed = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(0xE0))),
                                          _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(0xED))));
    lead_e0_or_ed |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(e0_or_ed))} << shift;
  }
#else
  for (unsigned i = 0; i < k_window_bytes; ++i) {
    const unsigned char byte = bytes[i];
    high |= std::uint64_t{byte >> 7} << i;
    continuation |= std::uint64_t{is_utf8_continuation(byte)} << i;
    lead3 |= std::uint64_t{(byte & 0xF0) == 0xE0} << i;
    lead_e0_or_ed |= std::uint64_t{byte == 0xE0 || byte == 0xED} << i;
  }
#endif
  return utf8_window_from_masks(bytes, high, continuation, lead3, lead_e0_or_ed);
}

}  // namespace quarnelle::compliance::detail
