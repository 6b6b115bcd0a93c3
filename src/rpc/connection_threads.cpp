#include "rpc/connection_threads.h"

#include <chrono>
#include <exception>
#include <memory>
#include <system_error>

#include "shared/logging.h"

namespace quarnelle::rpc {

namespace {

constexpr const char* kLogTarget = "quarnelle_lib::services::mcp_host";

// A connection's failure ends that connection, never the program.
void run_logged(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    module_logger(kLogTarget)->error("连接处理异常结束: {}", error.what());
  } catch (...) {
    module_logger(kLogTarget)->error("连接处理异常结束");
  }
}

}  // namespace

EnqueueAnswer ConnectionThreads::enqueue(std::function<void()> fn) {
  auto task = std::make_shared<std::function<void()>>(std::move(fn));
  if (!start_thread(task)) {
    refusing_thread_.store(std::this_thread::get_id());
    run_logged(*task);
    refusing_thread_.store(std::thread::id());
  }
  // Taken either way: a task refused in place has closed its connection.
  return static_cast<EnqueueAnswer>(true);
}

bool ConnectionThreads::room_made(std::unique_lock<std::mutex>& lock) {
  if (!make_room_) return false;
  lock.unlock();
  const bool ending = make_room_();
  lock.lock();
  if (!ending) return running_.size() < max_connections_;
  if (!room_logged_)
    module_logger(kLogTarget)->warn("同时连接数已达上限 {}，关闭等待客户端最久的连接以接受新连接", max_connections_);
  room_logged_ = true;
  // The connection let go only has to leave its wait and close.
  return ended_one_.wait_for(lock, std::chrono::seconds(2), [this] { return running_.size() < max_connections_; });
}

bool ConnectionThreads::start_thread(const std::shared_ptr<std::function<void()>>& task) {
  std::unique_lock lock(mutex_);
  if (running_.size() < max_connections_) {
    full_logged_ = false;
    room_logged_ = false;
  } else if (!room_made(lock)) {
    if (!full_logged_) module_logger(kLogTarget)->warn("同时连接数已达上限 {}，新连接被拒绝", max_connections_);
    full_logged_ = true;
    return false;
  }
  const Slot slot = running_.emplace(running_.end());
  try {
    // The thread's finish() waits for this lock, so the slot holds the
    // thread before it is moved out.
    *slot = std::thread([this, slot, task] {
      run_logged(*task);
      finish(slot);
    });
    return true;
  } catch (const std::system_error& error) {
    running_.erase(slot);
    module_logger(kLogTarget)->error("无法为连接启动线程: {}", error.what());
    return false;
  }
}

void ConnectionThreads::finish(Slot slot) {
  std::vector<std::thread> to_join;
  {
    std::lock_guard lock(mutex_);
    to_join.swap(ended_);
    ended_.push_back(std::move(*slot));
    running_.erase(slot);
    ended_one_.notify_all();
    if (running_.empty()) idle_.notify_all();
  }
  // Those threads have left their work and hold no lock: joining is quick.
  for (std::thread& thread : to_join) thread.join();
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> to_join;
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_.empty(); });
    to_join.swap(ended_);
  }
  for (std::thread& thread : to_join) thread.join();
}

}  // namespace quarnelle::rpc
