#include "services/compliance/start_sieve.h"

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define QUARNELLE_SIEVE_SSSE3 1
#include <tmmintrin.h>
#endif

namespace quarnelle::compliance::detail {

namespace {

bool processor_has_ssse3() {
#if defined(QUARNELLE_SIEVE_SSSE3)
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
#else
  return false;
#endif
}

}  // namespace

StartSieve::StartSieve(const BmpSet& scan_starts) {
  for (unsigned c = 0; c < 0x80; ++c) {
    if (scan_starts.contains(c)) ascii_by_low_[c & 0x0F] |= static_cast<std::uint8_t>(1u << (c >> 4));
  }
  // In ascending order, so that neighbours (which share their lead byte and
  // often their second) fall into one group and keep its nibble sets small.
  std::vector<unsigned> characters;
  for (unsigned c = 0x800; c < 0x10000; ++c) {
    if (scan_starts.contains(c) && (c < 0xD800 || c > 0xDFFF)) characters.push_back(c);
  }
  if (characters.size() > static_cast<std::size_t>(k_most_characters)) return;
  const std::size_t groups = 8;
  for (std::size_t k = 0; k < characters.size(); ++k) {
    const unsigned c = characters[k];
    const auto group = static_cast<std::uint8_t>(1u << (k * groups / characters.size()));
    const unsigned lead = 0xE0 | (c >> 12);
    const unsigned second = 0x80 | ((c >> 6) & 0x3F);
    const unsigned third = 0x80 | (c & 0x3F);
    lead_low_[lead & 0x0F] |= group;
    second_high_[second >> 4] |= group;
    second_low_[second & 0x0F] |= group;
    third_high_[third >> 4] |= group;
    third_low_[third & 0x0F] |= group;
  }
  usable_ = processor_has_ssse3();
}

#if defined(QUARNELLE_SIEVE_SSSE3)

__attribute__((target("ssse3"))) std::uint64_t StartSieve::sift(const unsigned char* bytes,
                                                                 Utf8Window& window) const {
  const auto table = [](const std::uint8_t* t) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); };
  const __m128i ascii_by_low = table(ascii_by_low_);
  const __m128i lead_low = table(lead_low_);
  const __m128i second_high = table(second_high_);
  const __m128i second_low = table(second_low_);
  const __m128i third_high = table(third_high_);
  const __m128i third_low = table(third_low_);
  // Bit h for a high nibble h below 8 (ASCII), nothing for the others.
  const __m128i ascii_high_bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  const auto low_of = [&](__m128i v) { return _mm_and_si128(v, nibble); };
  const auto high_of = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 4), nibble); };
  const auto mask_of = [](__m128i v) { return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))}; };

  std::uint64_t high = 0;
  std::uint64_t continuation = 0;
  std::uint64_t lead3 = 0;
  std::uint64_t lead_e0_or_ed = 0;
  std::uint64_t ascii_starts = 0;
  std::uint64_t three_byte_passes = 0;
  for (int part = 0; part < 4; ++part) {
    const unsigned shift = 16 * static_cast<unsigned>(part);
    const auto* at = bytes + 16 * part;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    const __m128i first_low = low_of(first);
    const __m128i first_high = high_of(first);
    high |= mask_of(first) << shift;
    continuation |= mask_of(_mm_cmplt_epi8(first, _mm_set1_epi8(-64))) << shift;
    lead3 |= mask_of(_mm_cmpeq_epi8(first_high, _mm_set1_epi8(0x0E))) << shift;
    lead_e0_or_ed |= mask_of(_mm_or_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(0xE0))),
                                          _mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(0xED)))))
                     << shift;
    const __m128i ascii = _mm_and_si128(_mm_shuffle_epi8(ascii_by_low, first_low),
                                        _mm_shuffle_epi8(ascii_high_bit, first_high));
    ascii_starts |= (~mask_of(_mm_cmpeq_epi8(ascii, zero)) & 0xFFFF) << shift;
    __m128i groups = _mm_and_si128(_mm_shuffle_epi8(lead_low, first_low),
                                   _mm_shuffle_epi8(second_high, high_of(second)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(second_low, low_of(second)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(third_high, high_of(third)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(third_low, low_of(third)));
    three_byte_passes |= (~mask_of(_mm_cmpeq_epi8(groups, zero)) & 0xFFFF) << shift;
  }
  window = utf8_window_from_masks(bytes, high, continuation, lead3, lead_e0_or_ed);
  return ascii_starts | (three_byte_passes & window.three_byte);
}

#else

std::uint64_t StartSieve::sift(const unsigned char* bytes, Utf8Window& window) const {
  window = classify_utf8_window(bytes);
  return window.ascii | window.three_byte;
}

#endif

}  // namespace quarnelle::compliance::detail
