#pragma once
// Time as the runtime sees it. Production code uses SteadyClock; tests inject a
// ManualClock so that a 5-second poll or a 30-second back-off passes the moment
// the test advances the clock, never by sleeping.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quarnelle {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  // Monotonic time, for deadlines and intervals.
  virtual time_point now() const = 0;
  // Wall-clock time, for stamps shown to people or written into names.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;

  // Blocks until now() reaches `deadline` (true) or `stop_early` answers true
  // (false). `stop_early` is asked at least every `kPollInterval` of real time,
  // so a cancel flag set from another thread is seen within that interval.
  // Thread-safe.
  virtual bool sleep_until(time_point deadline, const std::function<bool()>& stop_early) = 0;

  static constexpr std::chrono::milliseconds kPollInterval{20};
};

// The real monotonic and wall clocks.
class SteadyClock final : public Clock {
 public:
  time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  bool sleep_until(time_point deadline, const std::function<bool()>& stop_early) override;
};

// A clock that moves only when a test calls advance(). Sleepers wake as soon as
// the clock passes their deadline. Starts at an arbitrary fixed point; the wall
// clock starts at `wall_start` and moves with it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall_start =
                           std::chrono::system_clock::time_point{std::chrono::hours(24 * 365 * 54)});

  time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  bool sleep_until(time_point deadline, const std::function<bool()>& stop_early) override;

  void advance(duration by);
  // Number of threads blocked in sleep_until right now; lets a test wait until
  // a job has reached its wait before it advances the clock.
  int sleepers() const;
  // Blocks until at least `count` threads sleep on this clock.
  void wait_for_sleepers(int count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  duration elapsed_{};
  std::chrono::system_clock::time_point wall_start_;
  int sleepers_ = 0;
};

}  // namespace quarnelle
