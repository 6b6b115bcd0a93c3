/*
 * Implements waiting on real time and on time moved by hand. Both sleeps loop over the same two
 * questions, the stop callback first and the deadline second, so a stop wins when both hold. The
 * manual clock derives both its times from one elapsed offset, and its single condition variable
 * serves sleepers and those waiting for sleepers.
 */
#include "runtime/clock.h"

#include <algorithm>
#include <thread>

namespace quarnelle {

Clock::time_point SteadyClock::now() const { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point SteadyClock::wall_now() const {
  return std::chrono::system_clock::now();
}

bool SteadyClock::sleep_until(time_point deadline, const std::function<bool()>& stop_early) {
  for (;;) {
    if (stop_early && stop_early()) return false;
    auto current = now();
    if (current >= deadline) return true;
    // Sleep in short slices: the cancel flags are plain atomics that cannot
    // notify us, so they are re-read after every slice.
    auto slice = std::min<duration>(deadline - current, kPollInterval);
    // A deadline 50 ms away takes slices of about 20, 20 and 10 ms.
    std::this_thread::sleep_for(slice);
  }
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wall_start)
    : wall_start_(wall_start) {}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return time_point{} + elapsed_;
}

std::chrono::system_clock::time_point ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
}

bool ManualClock::sleep_until(time_point deadline, const std::function<bool()>& stop_early) {
  std::unique_lock lock(mutex_);
  ++sleepers_;
  changed_.notify_all();
  bool reached = false;
  for (;;) {
    // The callback runs unlocked because it may take other locks: Runtime's timer callback locks
    // the Runtime mutex, under which spawn_after() calls now() here.
    lock.unlock();
    bool stop = stop_early && stop_early();
    lock.lock();
    if (stop) break;
    if (time_point{} + elapsed_ >= deadline) {
      reached = true;
      break;
    }
    // Advancing notifies, but a cancel flag does not, hence the timed wait.
    changed_.wait_for(lock, kPollInterval);
  }
  --sleepers_;
  changed_.notify_all();
  return reached;
}

void ManualClock::advance(duration by) {
  {
    std::lock_guard lock(mutex_);
    elapsed_ += by;
  }
  changed_.notify_all();
}

void ManualClock::wait_for_sleepers(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sleepers_ >= count; });
}

int ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace quarnelle
