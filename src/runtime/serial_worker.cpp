#include "runtime/serial_worker.h"

#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "shared/logging.h"
#include "shared/thread_activity.h"

namespace quarnelle {
namespace {

auto logger() { return module_logger("quarnelle_lib::runtime"); }

void run_guarded(SerialWorker::Task& task) {
  try {
    task();
  } catch (const std::exception& error) {
    logger()->error("串行任务异常结束: {}", error.what());
  } catch (...) {
    logger()->error("串行任务异常结束");
  }
}

// A thread that waits for the disk itself (an fsync of a large export, a
// slow device) is working, not stuck; it is waited for up to this long.
constexpr std::chrono::seconds kDiskWaitLimit{30};

}  // namespace

SerialWorker::~SerialWorker() { finish(); }

bool SerialWorker::post(Task task) {
  Task refused;  // released after the lock, as its captures may answer a call
  {
    std::unique_lock lock(mutex_);
    if (finishing_) {
      refused = std::move(task);
      lock.unlock();
      return false;
    }
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run_tasks(); });
      } catch (const std::system_error& error) {
        // Nothing is queued without a thread, so running it here keeps the
        // order; the caller waits for it as it did before this worker.
        logger()->error("无法启动串行线程，任务在调用线程上运行: {}", error.what());
        lock.unlock();
        run_guarded(task);
        return true;
      }
    }
    queue_.push_back(std::move(task));
  }
  work_ready_.notify_one();
  return true;
}

void SerialWorker::begin_finishing() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  work_ready_.notify_all();
}

void SerialWorker::finish() {
  begin_finishing();
  // No post starts a thread once finishing_ is set, so thread_ stays as read.
  if (thread_.joinable()) thread_.join();
}

bool SerialWorker::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_;
}

bool SerialWorker::finish_unless_stuck(std::chrono::milliseconds stall_limit, ProgressCheck elsewhere) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLook = std::chrono::milliseconds(100);
  constexpr auto kWorking = std::chrono::milliseconds(1);
  begin_finishing();
  if (!thread_.joinable()) return true;
  clockid_t cpu_clock{};
  const bool measured = ::pthread_getcpuclockid(thread_.native_handle(), &cpu_clock) == 0;
  const auto cpu_time = [&] {
    timespec now{};
    if (!measured || ::clock_gettime(cpu_clock, &now) != 0) return std::chrono::nanoseconds(0);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  const auto began = Clock::now();
  auto last_cpu = cpu_time();
  auto last_progress = began;
  bool waited_behind = false;  // progress was seen elsewhere, not in the thread
  std::unique_lock lock(mutex_);
  while (!drained_.wait_for(lock, kLook, [&] { return drained_flag_; })) {
    const auto cpu = cpu_time();
    const auto now = Clock::now();
    const auto idle = now - last_progress;
    if (cpu - last_cpu >= kWorking) {
      last_cpu = cpu;
      last_progress = now;
    } else if (elsewhere && elsewhere(thread_id_.load())) {
      last_progress = now;
      waited_behind = true;
    } else if (idle >= (thread_waits_for_disk(thread_id_.load()) ? kDiskWaitLimit : stall_limit)) {
      if (waited_behind) {
        logger()->warn("退出时串行任务排在其他线程的工作之后，等了 {} 秒仍未完成，不再等待",
                       std::chrono::duration_cast<std::chrono::seconds>(now - began).count());
      } else {
        logger()->warn("退出时串行任务 {} ms 内没有进展（疑似卡在读取中），不再等待",
                       std::chrono::duration_cast<std::chrono::milliseconds>(idle).count());
      }
      lock.unlock();
      thread_.detach();
      return false;
    }
  }
  lock.unlock();
  thread_.join();
  return true;
}

void SerialWorker::run_tasks() {
  thread_id_ = ::gettid();
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) {  // finishing and drained
      drained_flag_ = true;
      drained_.notify_all();
      return;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    run_guarded(task);
    task = nullptr;  // its captures go before the next task starts
    lock.lock();
    running_ = false;
  }
}

}  // namespace quarnelle
