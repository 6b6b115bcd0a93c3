#pragma once
// The HTTP library's task queue for the RPC host: every connection is served
// on a thread of its own, started when the connection is accepted and ended
// when it closes. A call may last hours, so no connection waits for another;
// and a burst of connections (stalled ones included) leaves no threads behind
// once those connections are gone.
//
// Thread-safe. shutdown() waits for the connections in flight, since they use
// the server object.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "runtime/runtime.h"

namespace quarnelle::rpc {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  // `fallback` serves a connection when the system has no thread to spare.
  explicit ConnectionThreads(Runtime& fallback) : fallback_(fallback) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  using Slot = std::list<std::thread>::iterator;
  // Called by a connection's thread as its last step.
  void finish(Slot slot);
  void finish_task();

  Runtime& fallback_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
  std::list<std::thread> running_;
  // Threads that have ended their connection; each is joined by the next one
  // to end, or by shutdown().
  std::vector<std::thread> ended_;
};

}  // namespace quarnelle::rpc
