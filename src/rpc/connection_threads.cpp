#include "rpc/connection_threads.h"

#include <memory>
#include <system_error>

#include "shared/logging.h"

namespace quarnelle::rpc {

void ConnectionThreads::enqueue(std::function<void()> fn) {
  auto task = std::make_shared<std::function<void()>>(std::move(fn));
  {
    std::lock_guard lock(mutex_);
    ++active_;
    const Slot slot = running_.emplace(running_.end());
    try {
      // The thread's finish() waits for this lock, so the slot holds the
      // thread before it is moved out.
      *slot = std::thread([this, slot, task] {
        (*task)();
        finish(slot);
      });
      return;
    } catch (const std::system_error& error) {
      running_.erase(slot);
      module_logger("quarnelle_lib::services::mcp_host")->error("无法为连接启动线程: {}", error.what());
    }
  }
  // The runtime queues the connection until one of its workers is free.
  fallback_.spawn([this, task] {
    (*task)();
    finish_task();
  });
}

void ConnectionThreads::finish(Slot slot) {
  std::vector<std::thread> to_join;
  {
    std::lock_guard lock(mutex_);
    to_join.swap(ended_);
    ended_.push_back(std::move(*slot));
    running_.erase(slot);
    if (--active_ == 0) idle_.notify_all();
  }
  // Those threads have left their work and hold no lock: joining is quick.
  for (std::thread& thread : to_join) thread.join();
}

void ConnectionThreads::finish_task() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) idle_.notify_all();
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> to_join;
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
    to_join.swap(ended_);
  }
  for (std::thread& thread : to_join) thread.join();
}

}  // namespace quarnelle::rpc
