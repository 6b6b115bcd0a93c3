#pragma once
// Watches the connections whose tool call is running for their client
// hanging up. quarnelle-mcp gives a call up (an AI client cancelled it) by
// closing the call's connection, and the host has no other word of it: the
// connection's thread is inside the tool and reads nothing. One thread of its
// own polls the watched sockets for the peer's close (POLLRDHUP, or a hang-up
// or error) and raises the call's flag, which the tool hands to its job as
// its cancel flag; the job gives the vendor's request up, or stops at its
// next cancel check.
//
// A client that shuts its sending side down while it still waits for the
// answer reads as gone; quarnelle-mcp never does.
//
// Thread-safe. The thread starts with the first watch and ends with the
// object; a watch must end before its socket is closed.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quarnelle::rpc {

class HangUpWatch {
 public:
  HangUpWatch() = default;
  ~HangUpWatch();
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;

  // One call's watch of its connection, for the call's length.
  class Scope {
   public:
    Scope(HangUpWatch& watch, int fd);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Turns true once the client has hung up; never lowered.
    const std::atomic<bool>* hung_up() const { return flag_.get(); }

   private:
    HangUpWatch& watch_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<bool>> flag_;
  };

 private:
  struct Watched {
    int fd;
    std::shared_ptr<std::atomic<bool>> flag;
  };
  std::uint64_t add(int fd, std::shared_ptr<std::atomic<bool>> flag);
  void remove(std::uint64_t id);
  void wake() const;
  void poll_loop();

  std::mutex mutex_;
  std::map<std::uint64_t, Watched> watched_;
  std::uint64_t next_id_ = 0;
  bool stopping_ = false;
  // Written to when the set changes, so the poll starts again with it.
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace quarnelle::rpc
