#include "server/in_flight_calls.h"

namespace quarnelle::mcp {

void InFlightCalls::start(const std::string& key, Work work) {
  std::lock_guard lock(mutex_);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  waiting_.push_back(Call{key, flag, std::move(work)});
  active_.emplace(key, flag);
  if (idle_workers_ > waiting_.size() - 1) {
    call_ready_.notify_one();
    return;
  }
  try {
    workers_.emplace_back([this] { work_loop(); });
  } catch (...) {
    waiting_.pop_back();
    for (auto it = active_.begin(); it != active_.end(); ++it) {
      if (it->second == flag) {
        active_.erase(it);
        break;
      }
    }
    throw;
  }
}

void InFlightCalls::work_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    call_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_workers_;
    if (waiting_.empty()) return;  // stopping
    Call call = std::move(waiting_.front());
    waiting_.pop_front();

    lock.unlock();
    call.work(*call.cancelled);
    call.work = nullptr;  // released before the owner may see the call done
    lock.lock();

    auto [first, last] = active_.equal_range(call.key);
    for (auto it = first; it != last; ++it) {
      if (it->second == call.cancelled) {
        active_.erase(it);
        break;
      }
    }
    if (active_.empty()) all_done_.notify_all();
  }
}

void InFlightCalls::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto [first, last] = active_.equal_range(key);
  for (auto it = first; it != last; ++it) it->second->store(true);
}

void InFlightCalls::cancel_all_and_wait() {
  std::vector<std::thread> workers;
  {
    std::unique_lock lock(mutex_);
    for (auto& [key, flag] : active_) flag->store(true);
    all_done_.wait(lock, [this] { return active_.empty(); });
    stopping_ = true;
    call_ready_.notify_all();
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace quarnelle::mcp
