#pragma once
// The trie's transitions: a map from (state, character) to state, kept in one
// open-addressing array because the scan looks a transition up for almost every
// character of every text it reads.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnelle::compliance {

class TransitionTable {
 public:
  static constexpr std::uint32_t k_none = UINT32_MAX;

  TransitionTable();

  // The target of (state, c), or k_none.
  std::uint32_t find(std::uint32_t state, char32_t c) const {
    const std::uint64_t key = key_of(state, c);
    for (std::size_t slot = home_slot(key);; slot = (slot + 1) & mask_) {
      const Slot& s = slots_[slot];
      if (s.key == key) return s.target;
      if (s.key == k_empty) return k_none;
    }
  }

  // Adds or replaces the transition (state, c) → target.
  void insert(std::uint32_t state, char32_t c, std::uint32_t target);

 private:
  struct Slot {
    std::uint64_t key;
    std::uint32_t target;
  };
  // No real key reaches it: characters take 21 bits, states fewer than 43.
  static constexpr std::uint64_t k_empty = UINT64_MAX;

  static std::uint64_t key_of(std::uint32_t state, char32_t c) {
    return (std::uint64_t{state} << 21) | std::uint64_t{c};
  }
  std::size_t home_slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

}  // namespace quarnelle::compliance
