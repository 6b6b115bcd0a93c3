#pragma once
// The HTTP library's task queue for the RPC host: every connection is served
// on a thread of its own, started when the connection is accepted and ended
// when it closes. A call may last hours, so no connection waits for another;
// and a burst of connections (stalled ones included) leaves no threads behind
// once those connections are gone.
//
// At most `max_connections` are served at once (quarnelle-mcp keeps one
// connection per AI-client process). A connection over that number asks
// `make_room` to end a connection served (one that only waits for its
// client), and is served once one has ended, within two seconds; the accept
// loop waits for it meanwhile. A connection for which no room is made, or
// for which the system has no thread, is not served: its task runs at once on
// the caller's thread (the server's accept loop), which then learns from
// refusing_on_this_thread() that it must only refuse the connection.
//
// Thread-safe. shutdown() waits for the connections in flight, since they use
// the server object.
//
// Older versions of the library hand a task over with `void enqueue(...)`,
// newer ones with `bool enqueue(...)` (false: not taken, and the library
// closes the connection); this queue takes every task it is given, on a
// thread of its own or in place, and answers true where it is asked.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace quarnelle::rpc {

// What the library's TaskQueue::enqueue answers (void or bool).
using EnqueueAnswer = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>()));

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  // `make_room` (may be empty) is called with no lock of this object held
  // and answers whether a connection served is ending.
  explicit ConnectionThreads(std::size_t max_connections, std::function<bool()> make_room = {})
      : max_connections_(max_connections), make_room_(std::move(make_room)) {}
  ~ConnectionThreads() override { shutdown(); }

  EnqueueAnswer enqueue(std::function<void()> fn) override;
  void shutdown() override;

  // True while a task that is not to be served runs on the calling thread.
  bool refusing_on_this_thread() const { return refusing_thread_.load() == std::this_thread::get_id(); }

 private:
  using Slot = std::list<std::thread>::iterator;
  // Starts `task` on a thread of its own; false when at the limit or the
  // system has no thread to spare.
  bool start_thread(const std::shared_ptr<std::function<void()>>& task);
  // Called by a connection's thread as its last step.
  void finish(Slot slot);

  // Waits until fewer than max_connections_ run, or the time passes, after
  // make_room_ was asked; true when there is room.
  bool room_made(std::unique_lock<std::mutex>& lock);

  const std::size_t max_connections_;
  const std::function<bool()> make_room_;
  std::mutex mutex_;
  std::condition_variable idle_;
  // Told each time a connection ends.
  std::condition_variable ended_one_;
  std::list<std::thread> running_;
  // Threads that have ended their connection; each is joined by the next one
  // to end, or by shutdown().
  std::vector<std::thread> ended_;
  bool full_logged_ = false;
  bool room_logged_ = false;
  std::atomic<std::thread::id> refusing_thread_{};
};

}  // namespace quarnelle::rpc
