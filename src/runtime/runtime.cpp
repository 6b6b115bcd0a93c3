#include "runtime/runtime.h"

#include <exception>
#include <system_error>

#include "shared/logging.h"

namespace quarnelle {

Runtime::Runtime(std::shared_ptr<Clock> clock, std::size_t initial_workers)
    : clock_(std::move(clock)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < initial_workers; ++i) start_worker_locked();
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stop_source_.request_stop();
  }
  work_ready_.notify_all();
  timers_changed_.notify_all();
  if (timer_thread_.joinable()) timer_thread_.join();
  {
    std::lock_guard lock(mutex_);
    timers_.clear();  // dropped unrun
  }
  // Workers drain the queue before they leave. A task that spawns during the
  // drain may start a fresh worker, so join in rounds until none is left.
  for (;;) {
    std::vector<std::jthread> round;
    {
      std::lock_guard lock(mutex_);
      if (workers_.empty()) break;
      round.swap(workers_);
    }
    round.clear();  // joins
  }
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_workers_) start_worker_locked();
  }
  work_ready_.notify_one();
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void Runtime::start_worker_locked() {
  try {
    workers_.emplace_back([this] { worker_loop(); });
  } catch (const std::system_error& error) {
    // The system has no thread to spare. Throwing would leave the caller (the
    // dispatcher, on the shell's thread) with an exception and the call with
    // no answer; the task stays queued and runs when a busy worker is free.
    module_logger("quarnelle_lib::runtime")->error("无法启动工作线程: {}", error.what());
  }
}

void Runtime::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    work_ready_.wait(lock, [&] { return !queue_.empty() || stopping(); });
    --idle_workers_;
    if (queue_.empty()) return;  // stopping and drained
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      module_logger("quarnelle_lib::runtime")->error("后台任务异常结束: {}", error.what());
    } catch (...) {
      module_logger("quarnelle_lib::runtime")->error("后台任务异常结束");
    }
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

void Runtime::spawn_after(Clock::duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping()) return;
    const auto now = clock_->now();
    const auto deadline = delay > Clock::time_point::max() - now ? Clock::time_point::max() : now + delay;
    timers_.emplace(deadline, std::move(task));
    ++timer_generation_;
    if (!timer_thread_.joinable()) {
      try {
        timer_thread_ = std::jthread([this] { timer_loop(); });
      } catch (const std::system_error& error) {
        module_logger("quarnelle_lib::runtime")->error("无法启动定时线程: {}", error.what());
      }
    }
  }
  timers_changed_.notify_all();
}

std::size_t Runtime::pending_timer_count() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void Runtime::timer_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping()) {
    if (timers_.empty()) {
      timers_changed_.wait(lock, [&] { return stopping() || !timers_.empty(); });
      continue;
    }
    const auto deadline = timers_.begin()->first;
    const std::uint64_t generation = timer_generation_;
    lock.unlock();
    // Wakes early when a sooner timer arrives (or the runtime stops), so the
    // loop can look again at the earliest deadline.
    const bool reached = clock_->sleep_until(deadline, [&] {
      if (stopping()) return true;
      std::lock_guard peek(mutex_);
      return timer_generation_ != generation && !timers_.empty() && timers_.begin()->first < deadline;
    });
    lock.lock();
    if (!reached) continue;
    const auto now = clock_->now();
    while (!timers_.empty() && timers_.begin()->first <= now && !stopping()) {
      Task task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      queue_.push_back(std::move(task));
      if (queue_.size() > idle_workers_) start_worker_locked();
      work_ready_.notify_one();
    }
  }
}

bool Runtime::wait_for(Clock::duration duration, const std::atomic<bool>* cancel) {
  // A very long wait ("until cancelled") must not overflow into the past.
  const auto now = clock_->now();
  const auto deadline =
      duration > Clock::time_point::max() - now ? Clock::time_point::max() : now + duration;
  return clock_->sleep_until(deadline, [&] {
    return stopping() || (cancel != nullptr && cancel->load());
  });
}

}  // namespace quarnelle
