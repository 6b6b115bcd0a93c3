#include "services/ffmpeg/child_registry.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace quarnelle {
namespace {

// More children than the program ever runs at once (one per render or probe).
constexpr std::size_t kSlots = 256;

std::array<std::atomic<pid_t>, kSlots>& slots() {
  static std::array<std::atomic<pid_t>, kSlots> table{};
  return table;
}

}  // namespace

void register_child_process(pid_t pid) {
  for (auto& slot : slots()) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void forget_child_process(pid_t pid) {
  for (auto& slot : slots()) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

int end_child_processes() {
  int ended = 0;
  for (auto& slot : slots()) {
    const pid_t pid = slot.load();
    if (pid > 0 && ::kill(-pid, SIGKILL) == 0) ++ended;
  }
  return ended;
}

}  // namespace quarnelle
