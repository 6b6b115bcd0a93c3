#pragma once
// Tool calls being forwarded. Each runs on a worker thread of its own, so a
// call that lasts minutes holds up no other request; a worker that has
// finished waits for the next call instead of ending, since waking a waiting
// thread is much cheaper than starting one. A call can be cancelled by its
// request id; at the end of the session all are cancelled and waited for.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarnelle::mcp {

class InFlightCalls {
 public:
  using Work = std::function<void(const std::atomic<bool>& cancelled)>;

  InFlightCalls() = default;
  ~InFlightCalls() { cancel_all_and_wait(); }
  InFlightCalls(const InFlightCalls&) = delete;
  InFlightCalls& operator=(const InFlightCalls&) = delete;

  // Runs `work` on a worker that is free, or on a new one; `key` identifies
  // the request for cancel(). Throws std::system_error when no thread can be
  // started.
  void start(const std::string& key, Work work);
  // Raises the cancel flag of every call with this key, waiting or running.
  void cancel(const std::string& key);
  // Cancels every call, waits until all have ended and stops the workers.
  void cancel_all_and_wait();

 private:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  struct Call {
    std::string key;
    Flag cancelled;
    Work work;
  };
  void work_loop();

  std::mutex mutex_;
  std::condition_variable call_ready_;
  std::condition_variable all_done_;
  std::deque<Call> waiting_;
  std::multimap<std::string, Flag> active_;  // waiting or running
  std::vector<std::thread> workers_;
  std::size_t idle_workers_ = 0;
  bool stopping_ = false;
};

}  // namespace quarnelle::mcp
