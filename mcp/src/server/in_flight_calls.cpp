#include "server/in_flight_calls.h"

#include <thread>

namespace quarnelle::mcp {

void InFlightCalls::start(const std::string& key, Work work) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    running_.emplace(key, flag);
  }
  try {
    // Detached, but never outlives this object: cancel_all_and_wait() waits
    // until every call has left finish().
    std::thread([this, key, flag, work = std::move(work)]() mutable {
      {
        Work running = std::move(work);  // released before finish() lets the owner go
        running(*flag);
      }
      finish(key, flag);
    }).detach();
  } catch (...) {
    finish(key, flag);
    throw;
  }
}

void InFlightCalls::finish(const std::string& key, const Flag& flag) {
  std::lock_guard lock(mutex_);
  auto [first, last] = running_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second == flag) {
      running_.erase(it);
      break;
    }
  }
  if (running_.empty()) all_done_.notify_all();
}

void InFlightCalls::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto [first, last] = running_.equal_range(key);
  for (auto it = first; it != last; ++it) it->second->store(true);
}

void InFlightCalls::cancel_all_and_wait() {
  std::unique_lock lock(mutex_);
  for (auto& [key, flag] : running_) flag->store(true);
  all_done_.wait(lock, [this] { return running_.empty(); });
}

}  // namespace quarnelle::mcp
