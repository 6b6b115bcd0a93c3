#include "services/ffmpeg/child_registry.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace quarnelle {
namespace {

// More children than the program ever runs at once (one per render or probe).
constexpr std::size_t kSlots = 256;

struct Slot {
  std::atomic<pid_t> pid{0};
  // Set before the program's own signal goes out; cleared as the slot frees.
  std::atomic<bool> ended_by_program{false};
};

std::array<Slot, kSlots>& slots() {
  static std::array<Slot, kSlots> table{};
  return table;
}

}  // namespace

void register_child_process(pid_t pid) {
  for (auto& slot : slots()) {
    pid_t empty = 0;
    if (slot.pid.compare_exchange_strong(empty, pid)) return;
  }
}

bool forget_child_process(pid_t pid) {
  for (auto& slot : slots()) {
    if (slot.pid.load() != pid) continue;
    const bool ended = slot.ended_by_program.exchange(false);
    pid_t held = pid;
    if (slot.pid.compare_exchange_strong(held, 0)) return ended;
  }
  return false;
}

int end_child_processes() {
  int ended = 0;
  for (auto& slot : slots()) {
    const pid_t pid = slot.pid.load();
    if (pid <= 0) continue;
    slot.ended_by_program.store(true);
    if (::kill(-pid, SIGKILL) == 0) ++ended;
  }
  return ended;
}

}  // namespace quarnelle
