#pragma once
// The asynchronous runtime of the core: asynchronous commands and background
// jobs (AI streams, media batches, renders, the RPC host) run as tasks on its
// worker threads.
//
// Workers are std::jthreads. The pool grows whenever every worker is busy, so a
// task that runs for hours never holds up the next one; workers are kept until
// the runtime stops. Every wait a task makes goes through wait_for(), which
// wakes when its cancel flag is set or the runtime stops.
//
// Thread-safety: every member function may be called from any thread,
// including from inside a task.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "runtime/clock.h"

namespace quarnelle {

class Runtime {
 public:
  using Task = std::function<void()>;

  explicit Runtime(std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>(),
                   std::size_t initial_workers = 4);
  // Stops: every wait returns false at once, the tasks already queued still
  // run, then the workers are joined. Must not be called from a task.
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a worker and returns at once; nobody waits for it.
  // A task must not throw; one that does is logged and dropped. Never throws
  // for want of a thread: the task then waits for a busy worker.
  void spawn(Task task);

  Clock& clock() { return *clock_; }
  bool stopping() const { return stop_source_.stop_requested(); }

  // Waits `duration` on the runtime's clock. True when the whole time passed;
  // false as soon as `cancel` (when given) reads true or the runtime stops.
  // Clock::duration::max() waits until one of those.
  bool wait_for(Clock::duration duration, const std::atomic<bool>* cancel = nullptr);
  bool wait_for(Clock::duration duration, const std::atomic<bool>& cancel) {
    return wait_for(duration, &cancel);
  }

  // Starts `task` on a worker once `delay` has passed on the runtime's clock.
  // No thread waits for it meanwhile: one timer thread serves every pending
  // task. Tasks still pending when the runtime stops are dropped unrun (their
  // captures are released).
  void spawn_after(Clock::duration delay, Task task);

  // Number of tasks waiting for their time (for tests and diagnostics).
  std::size_t pending_timer_count() const;

  // Requested when the runtime stops; for waits that take a std::stop_token
  // (wait_until_cancelled of the cancel registry).
  std::stop_token stop_token() const { return stop_source_.get_token(); }

  // Number of worker threads started so far (for tests and diagnostics).
  std::size_t worker_count() const;

 private:
  void start_worker_locked();
  void worker_loop();
  void timer_loop();

  std::shared_ptr<Clock> clock_;
  std::stop_source stop_source_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<Task> queue_;
  std::size_t idle_workers_ = 0;
  std::vector<std::jthread> workers_;
  // Timers: deadline → task, served by one thread started with the first.
  std::multimap<Clock::time_point, Task> timers_;
  std::uint64_t timer_generation_ = 0;
  std::condition_variable timers_changed_;
  std::jthread timer_thread_;
};

}  // namespace quarnelle
