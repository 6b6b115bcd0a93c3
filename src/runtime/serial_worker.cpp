#include "runtime/serial_worker.h"

#include <exception>
#include <system_error>
#include <utility>

#include "shared/logging.h"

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

void SerialWorker::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  work_ready_.notify_all();
  // No post starts a thread once finishing_ is set, so thread_ stays as read.
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::run_tasks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) return;  // finishing and drained
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded(task);
    task = nullptr;  // its captures go before the next task starts
    lock.lock();
  }
}

}  // namespace quarnelle
