/*
 * Builds nibble tables from the characters that may begin a pattern and tests 64 bytes of UTF-8
 * against them at a time. The constructor fills the tables and sets the instruction set last, so a
 * sieve with too many characters stays unusable. sift then picks the 32-byte path for AVX2 and the
 * 16-byte path otherwise. Both paths collect raw byte masks, turn them into the window, and use
 * that window to drop matches that do not sit on a real three-byte lead.
 */
#include "services/compliance/start_sieve.h"

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define QUARNELLE_SIEVE_SSSE3 1
#include <immintrin.h>
#endif

namespace quarnelle::compliance::detail {

namespace {

// Bit h for a high nibble h below 8 (ASCII), nothing for the others.
alignas(16) constexpr std::uint8_t k_ascii_high_bit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

StartSieve::Instructions StartSieve::best_instructions() {
#if defined(QUARNELLE_SIEVE_SSSE3)
  // The processor is asked once, on the first call, and later calls reuse the answer.
  static const Instructions best = __builtin_cpu_supports("avx2")    ? Instructions::avx2
                                   : __builtin_cpu_supports("ssse3") ? Instructions::ssse3
                                                                     : Instructions::none;
  return best;
#else
  return Instructions::none;
#endif
}

StartSieve::StartSieve(const BmpSet& scan_starts, Instructions instructions) {
  for (unsigned c = 0; c < 0x80; ++c) {
    // 'A' is 0x41, so entry 1 gets bit 4. The sixteen entries of eight bits cover the 128 ASCII
    // characters exactly, with no false passes.
    if (scan_starts.contains(c)) ascii_by_low_[c & 0x0F] |= static_cast<std::uint8_t>(1u << (c >> 4));
  }
  // In ascending order, so that neighbours (which share their lead byte and
  // often their second) fall into one group and keep its nibble sets small.
  std::vector<unsigned> characters;
  // U+0800 is the first character with a three-byte form. Two-byte characters get no table entry,
  // as their bytes end up in window.other. Surrogates are left out because they have no
  // well-formed form.
  for (unsigned c = 0x800; c < 0x10000; ++c) {
    if (scan_starts.contains(c) && (c < 0xD800 || c > 0xDFFF)) characters.push_back(c);
  }
  // Leaves instructions_ at none, so usable() answers false.
  if (characters.size() > static_cast<std::size_t>(k_most_characters)) return;
  const std::size_t groups = 8;
  for (std::size_t k = 0; k < characters.size(); ++k) {
    const unsigned c = characters[k];
    // Splits the sorted list into up to eight even runs: with 40 characters, the first five get
    // bit 0, the next five bit 1, and the last five bit 7. As k stays below the size, the shift
    // never passes 7, and an empty list never reaches the division.
    const auto group = static_cast<std::uint8_t>(1u << (k * groups / characters.size()));
    const unsigned lead = 0xE0 | (c >> 12);
    const unsigned second = 0x80 | ((c >> 6) & 0x3F);
    const unsigned third = 0x80 | (c & 0x3F);
    // U+7B2C is E7 AC AC, so its group bit goes to entry 7 here, to entries A and C for the second
    // byte, and to A and C for the third. The lead's high nibble gets no table, since
    // window.three_byte already demands an E there.
    lead_low_[lead & 0x0F] |= group;
    second_high_[second >> 4] |= group;
    second_low_[second & 0x0F] |= group;
    third_high_[third >> 4] |= group;
    third_low_[third & 0x0F] |= group;
  }
  instructions_ = instructions;
}

// Tests for avx2 alone, so a sieve without instructions would fall through to sift_16; callers
// must ask usable() first.
std::uint64_t StartSieve::sift(const unsigned char* bytes, Utf8Window& window) const {
  return instructions_ == Instructions::avx2 ? sift_32(bytes, window) : sift_16(bytes, window);
}

#if defined(QUARNELLE_SIEVE_SSSE3)

// The target attribute allows SSSE3 in this function even when the rest of the build does not
// assume it, so it may run only on a processor known to have it.
__attribute__((target("ssse3"))) std::uint64_t StartSieve::sift_16(const unsigned char* bytes,
                                                                    Utf8Window& window) const {
  // The aligned load requires 16-byte alignment, which the alignas on each table provides.
  const auto table = [](const std::uint8_t* t) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); };
  const __m128i ascii_by_low = table(ascii_by_low_);
  const __m128i lead_low = table(lead_low_);
  const __m128i second_high = table(second_high_);
  const __m128i second_low = table(second_low_);
  const __m128i third_high = table(third_high_);
  const __m128i third_low = table(third_low_);
  const __m128i ascii_high_bit = table(k_ascii_high_bit);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  const auto low_of = [&](__m128i v) { return _mm_and_si128(v, nibble); };
  // There is no shift for single bytes. The 16-bit shift drags bits of the neighbouring byte into
  // the upper half, and the mask clears them.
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
    // Loading one and two bytes further on lines up each position with the two bytes that follow
    // it. In the last part this reads as far as bytes[65], which is why k_window_reach is 66 and
    // not 64.
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    const __m128i first_low = low_of(first);
    const __m128i first_high = high_of(first);
    high |= mask_of(first) << shift;
    // As signed bytes, 80..BF are -128..-65, so one comparison with -64 finds the continuation
    // bytes.
    continuation |= mask_of(_mm_cmplt_epi8(first, _mm_set1_epi8(-64))) << shift;
    lead3 |= mask_of(_mm_cmpeq_epi8(first_high, _mm_set1_epi8(0x0E))) << shift;
    lead_e0_or_ed |= mask_of(_mm_or_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(0xE0))),
                                          _mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(0xED)))))
                     << shift;
    // The low nibble fetches the set of allowed high nibbles, and the high nibble fetches its own
    // bit; a common bit means a match. For 'A' that is entry 1 against bit 4. Bytes from 0x80 up
    // fetch zero and cannot match.
    const __m128i ascii = _mm_and_si128(_mm_shuffle_epi8(ascii_by_low, first_low),
                                        _mm_shuffle_epi8(ascii_high_bit, first_high));
    // The inversion also sets every bit above the sixteen in use. Without the 0xFFFF they would be
    // shifted into the places of later parts and mark starts that are not there.
    ascii_starts |= (~mask_of(_mm_cmpeq_epi8(ascii, zero)) & 0xFFFF) << shift;
    // Each lookup gives the groups that have this nibble in this position, and the AND keeps those
    // that have all five. Nibbles from different characters of one group can combine, so a
    // character outside the set may pass, but one inside it cannot be missed.
    __m128i groups = _mm_and_si128(_mm_shuffle_epi8(lead_low, first_low),
                                   _mm_shuffle_epi8(second_high, high_of(second)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(second_low, low_of(second)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(third_high, high_of(third)));
    groups = _mm_and_si128(groups, _mm_shuffle_epi8(third_low, low_of(third)));
    three_byte_passes |= (~mask_of(_mm_cmpeq_epi8(groups, zero)) & 0xFFFF) << shift;
  }
  window = utf8_window_from_masks(bytes, high, continuation, lead3, lead_e0_or_ed);
  // The group test ran at every byte and never saw the first byte's high nibble, so 0x47 can pass
  // like E7. Masking with three_byte keeps only well-formed leads.
  return ascii_starts | (three_byte_passes & window.three_byte);
}

namespace {

// Lambdas do not take on a function's target, so the 32-byte helpers are
// functions of their own.
__attribute__((target("avx2"))) inline __m256i repeat_halves(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"))) inline __m256i low_nibbles(__m256i v) {
  return _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline std::uint64_t byte_mask(__m256i v) {
  // The result is a signed int, negative when the last byte's top bit is set. Going through 32
  // unsigned bits keeps that sign from spreading into the upper half of the mask.
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))};
}

}  // namespace

// The same as sift_16, 32 bytes at a time; the nibble tables repeat in both
// 16-byte halves, as the byte shuffle looks up within each half.
__attribute__((target("avx2"))) std::uint64_t StartSieve::sift_32(const unsigned char* bytes,
                                                                   Utf8Window& window) const {
  const __m256i ascii_by_low = repeat_halves(ascii_by_low_);
  const __m256i lead_low = repeat_halves(lead_low_);
  const __m256i second_high = repeat_halves(second_high_);
  const __m256i second_low = repeat_halves(second_low_);
  const __m256i third_high = repeat_halves(third_high_);
  const __m256i third_low = repeat_halves(third_low_);
  const __m256i ascii_high_bit = repeat_halves(k_ascii_high_bit);
  const __m256i zero = _mm256_setzero_si256();

  std::uint64_t high = 0;
  std::uint64_t continuation = 0;
  std::uint64_t lead3 = 0;
  std::uint64_t lead_e0_or_ed = 0;
  std::uint64_t ascii_starts = 0;
  std::uint64_t three_byte_passes = 0;
  for (int part = 0; part < 2; ++part) {
    const unsigned shift = 32 * static_cast<unsigned>(part);
    const auto* at = bytes + 32 * part;
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    // The second part reads up to bytes[65], the same reach as sift_16.
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
    const __m256i first_low = low_nibbles(first);
    const __m256i first_high = high_nibbles(first);
    high |= byte_mask(first) << shift;
    // AVX2 compares bytes only for greater-than, so the operands are swapped to ask whether first
    // is below -64.
    continuation |= byte_mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), first)) << shift;
    lead3 |= byte_mask(_mm256_cmpeq_epi8(first_high, _mm256_set1_epi8(0x0E))) << shift;
    lead_e0_or_ed |= byte_mask(_mm256_or_si256(_mm256_cmpeq_epi8(first, _mm256_set1_epi8(static_cast<char>(0xE0))),
                                             _mm256_cmpeq_epi8(first, _mm256_set1_epi8(static_cast<char>(0xED)))))
                     << shift;
    const __m256i ascii = _mm256_and_si256(_mm256_shuffle_epi8(ascii_by_low, first_low),
                                           _mm256_shuffle_epi8(ascii_high_bit, first_high));
    // Cuts the inversion to the 32 bits in use, so that the first part does not mark places of the
    // second.
    ascii_starts |= (~byte_mask(_mm256_cmpeq_epi8(ascii, zero)) & 0xFFFFFFFFu) << shift;
    __m256i groups = _mm256_and_si256(_mm256_shuffle_epi8(lead_low, first_low),
                                      _mm256_shuffle_epi8(second_high, high_nibbles(second)));
    groups = _mm256_and_si256(groups, _mm256_shuffle_epi8(second_low, low_nibbles(second)));
    groups = _mm256_and_si256(groups, _mm256_shuffle_epi8(third_high, high_nibbles(third)));
    groups = _mm256_and_si256(groups, _mm256_shuffle_epi8(third_low, low_nibbles(third)));
    three_byte_passes |= (~byte_mask(_mm256_cmpeq_epi8(groups, zero)) & 0xFFFFFFFFu) << shift;
  }
  window = utf8_window_from_masks(bytes, high, continuation, lead3, lead_e0_or_ed);
  return ascii_starts | (three_byte_passes & window.three_byte);
}

#else

// Never called: without these instructions no sieve is usable.
std::uint64_t StartSieve::sift_16(const unsigned char* bytes, Utf8Window& window) const {
  // Returns every start unsifted, which still meets the promise that no possible pattern start is
  // missed.
  window = classify_utf8_window(bytes);
  return window.ascii | window.three_byte;
}

std::uint64_t StartSieve::sift_32(const unsigned char* bytes, Utf8Window& window) const {
  return sift_16(bytes, window);
}

#endif

}  // namespace quarnelle::compliance::detail
