#include "shared/utf8_tally.h"

#include <cstdint>
#include <cstring>

namespace quarnelle {
namespace {

// The rules are written once, as templates over sixteen bytes in vector
// registers (GCC's generic vectors, SSE2 on x86-64) and over a single byte
// (at the two ends of the text, where the neighbours may lie outside it).

using Bytes = unsigned char __attribute__((vector_size(16)));
using Mask = signed char __attribute__((vector_size(16)));  // -1 where true

constexpr std::size_t kLanes = 16;
// Counters are bytes that grow by at most one per block: summed before they
// can wrap.
constexpr std::size_t kBlocksPerSum = 255;

Bytes load(const unsigned char* at) {
  Bytes v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// The rules, for lanes of bytes b with the three bytes before (p3..p1) and
// the two after (n1, n2). Each answers a mask (a bool for single bytes).

// A continuation byte exactly where one of the three before opens a sequence
// that long.
template <class V>
inline auto misplaced(V p3, V p2, V p1, V b) {
  return ((b & 0xC0) == 0x80) ^ ((p1 >= 0xC0) | (p2 >= 0xE0) | (p3 >= 0xF0));
}

// Bytes that may break the other rules (rare in any text): C0, C1, E0, ED
// and F0..FF.
template <class V>
inline auto rare(V b) {
  return (b >= 0xF0) | ((b & 0xFE) == 0xC0) | (b == 0xE0) | (b == 0xED);
}

// Never C0, C1 or F5..FF; E0, ED, F0 and F4 limit their second byte.
template <class V>
inline auto out_of_range(V b, V n1) {
  return (b == 0xC0) | (b == 0xC1) | (b >= 0xF5) | ((b == 0xE0) & (n1 < 0xA0)) | ((b == 0xED) & (n1 >= 0xA0)) |
         ((b == 0xF0) & (n1 < 0x90)) | ((b == 0xF4) & (n1 >= 0x90));
}

// Bytes that may start a White_Space character: 00..20, C2, E1, E2, E3.
template <class V>
inline auto may_start_white(V b) {
  return (b <= 0x20) | (b == 0xC2) | ((b >= 0xE1) & (b <= 0xE3));
}

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 (second and third bytes of valid text are
// continuation bytes, so "n2 <= 0x8A" means 80..8A).
template <class V>
inline auto starts_white(V b, V n1, V n2) {
  return (b == 0x20) | ((b >= 0x09) & (b <= 0x0D)) | ((b == 0xC2) & ((n1 == 0x85) | (n1 == 0xA0))) |
         ((b == 0xE1) & (n1 == 0x9A) & (n2 == 0x80)) |
         ((b == 0xE2) & (((n1 == 0x80) & ((n2 <= 0x8A) | (n2 == 0xA8) | (n2 == 0xA9) | (n2 == 0xAF))) |
                         ((n1 == 0x81) & (n2 == 0x9F)))) |
         ((b == 0xE3) & (n1 == 0x80) & (n2 == 0x80));
}

std::size_t lane_sum(Bytes counts) {
  std::size_t sum = 0;
  for (std::size_t lane = 0; lane < kLanes; ++lane) sum += counts[lane];
  return sum;
}

bool any_lane(Mask mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The byte at `at`, with zero (ASCII, never a continuation) outside the text.
unsigned byte_at(const unsigned char* data, std::size_t size, std::ptrdiff_t at) {
  return at >= 0 && static_cast<std::size_t>(at) < size ? data[at] : 0;
}

void judge_one(const unsigned char* data, std::size_t size, std::size_t at, Utf8Tally& tally) {
  const auto i = static_cast<std::ptrdiff_t>(at);
  const unsigned b = byte_at(data, size, i);
  const unsigned n1 = byte_at(data, size, i + 1);
  if (misplaced(byte_at(data, size, i - 3), byte_at(data, size, i - 2), byte_at(data, size, i - 1), b) ||
      out_of_range(b, n1)) {
    tally.valid = false;
  }
  if ((b & 0xC0) == 0x80) return;
  ++tally.characters;
  if (starts_white(b, n1, byte_at(data, size, i + 2))) ++tally.white_space;
}

template <bool Count>
Utf8Tally tally(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  Utf8Tally result;
  // Blocks need three bytes before and two after them within the text.
  std::size_t at = 0;
  for (; at < 3 && at < size; ++at) judge_one(data, size, at, result);
  while (result.valid && at + kLanes + 2 <= size) {
    Bytes starts_sum{};
    Bytes white_sum{};
    Mask bad{};
    for (std::size_t block = 0; block < kBlocksPerSum && at + kLanes + 2 <= size; ++block, at += kLanes) {
      const Bytes b = load(data + at);
      const Bytes n1 = load(data + at + 1);
      bad |= misplaced(load(data + at - 3), load(data + at - 2), load(data + at - 1), b);
      // The rarer rules only where their bytes occur: most blocks of most
      // texts hold none of them.
      if (any_lane(rare(b))) bad |= out_of_range(b, n1);
      if constexpr (Count) {
        starts_sum -= reinterpret_cast<Bytes>((b & 0xC0) != 0x80);
        if (any_lane(may_start_white(b))) {
          white_sum -= reinterpret_cast<Bytes>(starts_white(b, n1, load(data + at + 2)));
        }
      }
    }
    if (any_lane(bad)) result.valid = false;
    if constexpr (Count) {
      result.characters += lane_sum(starts_sum);
      result.white_space += lane_sum(white_sum);
    }
  }
  for (; result.valid && at < size; ++at) judge_one(data, size, at, result);
  // A sequence must not run past the end: the place just after the text
  // must not be expected to continue one.
  const unsigned last = byte_at(data, size, static_cast<std::ptrdiff_t>(size) - 1);
  if (last >= 0xC0 || byte_at(data, size, static_cast<std::ptrdiff_t>(size) - 2) >= 0xE0 ||
      byte_at(data, size, static_cast<std::ptrdiff_t>(size) - 3) >= 0xF0) {
    result.valid = false;
  }
  return result;
}

}  // namespace

Utf8Tally tally_utf8(std::string_view text) { return tally<true>(text); }

bool is_valid_utf8_by_blocks(std::string_view text) { return tally<false>(text).valid; }

}  // namespace quarnelle
