/*
 * Implements insertion and growth for the open-addressing map, probing linearly from a key's home
 * slot just as find does.
 */
#include "services/compliance/transition_table.h"

#include <utility>

namespace quarnelle::compliance {

namespace {
constexpr unsigned k_initial_bits = 6;
}

// With 64 slots, a shift of 58 leaves the top six bits of the hash product, a slot from 0 to 63.
TransitionTable::TransitionTable()
    : slots_(std::size_t{1} << k_initial_bits, Slot{k_empty, k_none}),
      mask_((std::size_t{1} << k_initial_bits) - 1),
      shift_(64 - k_initial_bits) {}

// The 33rd entry doubles 64 slots to 128. The empty slots this leaves also guarantee that every
// probe loop ends.
void TransitionTable::insert(std::uint32_t state, char32_t c, std::uint32_t target) {
  // Kept at most half full so that a missing transition ends its probe quickly.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t key = key_of(state, c);
  for (std::size_t slot = home_slot(key);; slot = (slot + 1) & mask_) {
    Slot& s = slots_[slot];
    if (s.key == key) {
      s.target = target;
      return;
    }
    if (s.key == k_empty) {
      s = Slot{key, target};
      ++used_;
      return;
    }
  }
}

void TransitionTable::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2, Slot{k_empty, k_none}));
  mask_ = slots_.size() - 1;
  // Twice the slots need one more hash bit. Mask and shift must both be updated before home_slot
  // places the old entries again.
  --shift_;
  used_ = 0;
  for (const Slot& s : old) {
    if (s.key == k_empty) continue;
    // Old keys are distinct, so the first empty slot will do without comparing keys.
    for (std::size_t slot = home_slot(s.key);; slot = (slot + 1) & mask_) {
      if (slots_[slot].key == k_empty) {
        slots_[slot] = s;
        ++used_;
        break;
      }
    }
  }
}

}  // namespace quarnelle::compliance
