#pragma once
// The RPC host's connections that wait for their client: for the head of a
// request (the next one on a kept-alive connection included), for the rest
// of a body, or for the client to close after a refusal. When every
// connection the host serves at once is taken, the one that has waited
// longest is let go to make room, so that clients which hold connections
// open without sending a request cannot lock real clients out. A connection
// whose thread is at work (a tool call that lasts hours) is never let go.
//
// Letting go shuts the connection's socket down: its thread's wait ends at
// once, the wait reports that it was let go, and the connection closes
// without a reply. A connection whose client has sent bytes not read yet (a
// request that has just arrived) is let go only when every waiting
// connection has such bytes.
//
// Thread-safe.

#include <chrono>
#include <list>
#include <mutex>

namespace quarnelle::rpc {

class WaitingConnections {
  struct State {
    int fd;
    bool waiting = false;
    bool let_go = false;
    std::chrono::steady_clock::time_point since{};
  };

 public:
  // One connection's place, kept by its own thread while it is served. It
  // must end before the connection's socket is closed.
  class Entry {
   public:
    Entry(WaitingConnections& connections, int fd);
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    // The connection waits for its client from now: it may be let go.
    void begin_wait();
    // The wait is over; false when the connection was let go (then or
    // before), and is to end without another byte read or sent.
    bool end_wait();

   private:
    WaitingConnections& connections_;
    std::list<State>::iterator state_;
  };

  // Lets go of the connection that has waited longest; false when none waits.
  bool let_go_longest_waiting();

 private:
  std::mutex mutex_;
  std::list<State> states_;
};

}  // namespace quarnelle::rpc
