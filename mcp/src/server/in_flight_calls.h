#pragma once
// Tool calls being forwarded, each on a thread of its own so that a call that
// lasts minutes holds up no other request. A call can be cancelled by its
// request id; at the end of the session all are cancelled and waited for.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quarnelle::mcp {

class InFlightCalls {
 public:
  using Work = std::function<void(const std::atomic<bool>& cancelled)>;

  InFlightCalls() = default;
  ~InFlightCalls() { cancel_all_and_wait(); }
  InFlightCalls(const InFlightCalls&) = delete;
  InFlightCalls& operator=(const InFlightCalls&) = delete;

  // Runs `work` on a new thread; `key` identifies the request for cancel().
  // Throws std::system_error when no thread can be started.
  void start(const std::string& key, Work work);
  // Raises the cancel flag of every running call with this key.
  void cancel(const std::string& key);
  void cancel_all_and_wait();

 private:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  void finish(const std::string& key, const Flag& flag);

  std::mutex mutex_;
  std::condition_variable all_done_;
  std::multimap<std::string, Flag> running_;
};

}  // namespace quarnelle::mcp
