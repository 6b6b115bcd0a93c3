#pragma once
// HangingVendor: a vendor on 127.0.0.1 that takes requests and never
// finishes an answer, and notes when each client drops its connection: the
// vendor's side of a request that its caller gave up. (FakeVendor, on its
// HTTP library, cannot see a client leave while it holds an answer.) A
// streamed request (its body asks "stream":true) gets the head of an event
// stream and one piece of text before the vendor falls silent, so that its
// client is held reading the stream, not waiting for the head.
//
// Thread-safe; the destructor closes every connection and stops.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarnelle::testing {

class HangingVendor {
 public:
  HangingVendor();
  ~HangingVendor();
  HangingVendor(const HangingVendor&) = delete;
  HangingVendor& operator=(const HangingVendor&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "") const;

  // One request, in the order they came.
  struct Hold {
    // From its arrival until its client dropped it; none while still held.
    std::optional<std::chrono::milliseconds> held;
    bool streamed = false;  // whether the answer's stream was begun
  };
  std::vector<Hold> holds() const;
  // Requests that have arrived so far.
  std::size_t requests() const;

 private:
  void serve();

  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  struct Request {
    std::chrono::steady_clock::time_point arrived;
    std::optional<std::chrono::steady_clock::time_point> dropped;
    bool streamed = false;
  };
  std::vector<Request> arrived_;
  std::thread thread_;
};

}  // namespace quarnelle::testing
