#pragma once
// A set of characters below U+10000 as one bit each (8 KB): the matcher's
// tables of characters that begin a pattern, looked up once or more per
// character the scan reads. Internal to the compliance module.

#include <cstdint>
#include <vector>

namespace quarnelle::compliance::detail {

class BmpSet {
 public:
  // `c` below U+10000.
  void insert(char32_t c) { words_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  bool contains(char32_t c) const { return (words_[c >> 6] >> (c & 63)) & 1; }

 private:
  std::vector<std::uint64_t> words_ = std::vector<std::uint64_t>(0x10000 / 64, 0);
};

}  // namespace quarnelle::compliance::detail
