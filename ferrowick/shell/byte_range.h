#pragma once
// The media scheme's reading of a request's Range header (HTTP byte ranges).
//
// Only the forms of the HTTP standard are taken: "bytes=" (the unit in any
// case) followed by ranges "first-last", "first-" or "-suffix", each number
// one or more ASCII digits (leading zeros allowed, no sign, no blanks inside
// a range), ranges separated by "," with optional blanks around it. Blanks
// before and after the whole value are not part of it.
//
// Answers:
// - no header, another unit, or anything malformed (including "last" below
//   "first"): the whole file (200), as if the header were absent;
// - one range that starts inside the file: exactly that range, its end cut at
//   the end of the file, and a suffix longer than the file is the whole file
//   (206);
// - ranges none of which starts inside the file ("first" at or past the end,
//   a suffix of 0): 416 with "Content-Range: bytes */{size}";
// - several ranges of which one starts inside the file: the whole file (200;
//   parts of several ranges are not served).
// Numbers too large for 64 bits count as the largest one (a start past any
// file, an end or suffix that covers all of it).
//
// Thread-safety: pure.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrowick::shell {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

struct RangeAnswer {
  enum class Kind { WholeFile, Partial, Unsatisfiable };
  Kind kind = Kind::WholeFile;
  ByteRange range;  // Partial only
  bool operator==(const RangeAnswer&) const = default;
};

RangeAnswer answer_range_header(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace ferrowick::shell
