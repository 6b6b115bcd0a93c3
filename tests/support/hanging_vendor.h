#pragma once
// HangingVendor: a vendor on 127.0.0.1 that takes requests and never
// answers, and notes when each client drops its connection: the vendor's
// side of a request that its caller gave up. (FakeVendor, on its HTTP
// library, cannot see a client leave while it holds an answer.)
//
// Thread-safe; the destructor closes every connection and stops.

#include <chrono>
#include <condition_variable>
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

  // How long the first request was held before its client dropped it; none
  // when no request came or it was not dropped within `limit` of its arrival.
  std::optional<std::chrono::milliseconds> wait_for_drop(std::chrono::milliseconds limit);
  // Requests that have arrived so far.
  std::size_t requests() const;

 private:
  void serve();

  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::chrono::steady_clock::time_point> arrived_;
  std::optional<std::chrono::steady_clock::time_point> first_dropped_;
  std::thread thread_;
};

}  // namespace quarnelle::testing
