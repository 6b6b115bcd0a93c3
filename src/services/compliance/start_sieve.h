#pragma once
// A quick sieve for the compliance scan: in a 64-byte stretch of UTF-8 text,
// the places where an ASCII character or a three-byte form begins that may
// begin a pattern. ASCII characters are told exactly; three-byte forms by a
// fingerprint of the halves (nibbles) of their three bytes, which passes
// every such character and few others, so that the scan looks up only those
// in its table instead of every character of the stretch. Internal to the
// compliance module.

#include <cstdint>

#include "services/compliance/bmp_set.h"
#include "services/compliance/utf8_window.h"

namespace quarnelle::compliance::detail {

class StartSieve {
 public:
  // More three-byte characters that may begin a pattern than this, and the
  // fingerprints pass too many others to pay.
  static constexpr int k_most_characters = 40;

  // The instructions a sieve uses: 16 or 32 bytes at a time.
  enum class Instructions { none, ssse3, avx2 };

  // The best the processor running this offers.
  static Instructions best_instructions();

  // A sieve that is never usable.
  StartSieve() = default;
  // `scan_starts`: the characters below U+10000 that may begin a pattern.
  // `instructions` (tests choose them) must be ones the processor has.
  explicit StartSieve(const BmpSet& scan_starts, Instructions instructions = best_instructions());

  // False where the processor lacks SSSE3 or the characters are too many;
  // the scan then looks every character up.
  bool usable() const { return instructions_ != Instructions::none; }

  // Only when usable(), with k_window_reach readable bytes at `bytes`: sets
  // `window` as classify_utf8_window does, and returns the starts of
  // window.ascii | window.three_byte that may begin a pattern, and perhaps
  // some three-byte starts more.
  std::uint64_t sift(const unsigned char* bytes, Utf8Window& window) const;

 private:
  // Indexed by the low nibble of an ASCII byte: bit h set when the character
  // with high nibble h may begin a pattern.
  alignas(16) std::uint8_t ascii_by_low_[16] = {};
  // Each three-byte character that may begin a pattern is put in one of
  // eight groups; a table per nibble gives the groups with a character that
  // has that nibble there. A form passes when one group has all five.
  alignas(16) std::uint8_t lead_low_[16] = {};
  alignas(16) std::uint8_t second_high_[16] = {};
  alignas(16) std::uint8_t second_low_[16] = {};
  alignas(16) std::uint8_t third_high_[16] = {};
  alignas(16) std::uint8_t third_low_[16] = {};
  Instructions instructions_ = Instructions::none;

  std::uint64_t sift_16(const unsigned char* bytes, Utf8Window& window) const;
  std::uint64_t sift_32(const unsigned char* bytes, Utf8Window& window) const;
};

}  // namespace quarnelle::compliance::detail
