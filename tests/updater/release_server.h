#pragma once
// A release server on 127.0.0.1 for the updater's tests: serves a manifest and
// package files, answers Range requests the way download servers do (206 with
// Content-Range, 416 past the end), and can be told to misbehave on the next
// requests to a path: answer an error status, cut the body off, hold it, or
// ignore the Range header or leave out the body's length. Every request is
// recorded.
//
// It speaks plain HTTP/1.1 over its own sockets, one connection per request
// ("Connection: close"), so that what reaches the client is exactly what a
// test scripted.
//
// Thread-safety: every member may be called while requests run; the
// destructor releases holds and joins the connection threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarnelle::testing {

struct ReleaseRequest {
  std::string path;
  std::optional<std::string> range;  // the Range header, when sent
};

class ReleaseServer {
 public:
  ReleaseServer();
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

  void put(const std::string& path, std::string body, std::string content_type = "application/octet-stream");

  // The next request to `path` gets `status` with `body`.
  void fail_next(const std::string& path, int status, std::string body = {}, std::string content_type = "text/plain");
  // The next request to `path` gets its normal head, then `bytes` bytes of the
  // body, then the connection is dropped.
  void cut_next(const std::string& path, std::size_t bytes);
  // The next request to `path` gets its normal head and `bytes` bytes of the
  // body; the rest follows after release_holds().
  void hold_next(const std::string& path, std::size_t bytes);
  // The next request to `path` is answered 200 with the whole file, whatever
  // its Range header says.
  void ignore_range_next(const std::string& path);
  // The next request to `path` is answered 200 with the whole file and no
  // Content-Length: the body ends when the connection closes.
  void omit_length_next(const std::string& path);
  void release_holds();

  // Blocks until a held answer has sent its first bytes (so the client is
  // mid-download).
  void wait_until_holding();

  std::vector<ReleaseRequest> requests(std::string_view path) const;

 private:
  struct Fault {
    enum class Kind { Status, Cut, Hold, IgnoreRange, OmitLength } kind = Kind::Status;
    int status = 0;
    std::string body;
    std::string content_type;
    std::size_t bytes = 0;
  };
  struct File {
    std::string body;
    std::string content_type;
  };

  void accept_loop();
  void serve(int connection);
  std::optional<Fault> take_fault(const std::string& path);

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, File> files_;
  std::map<std::string, std::deque<Fault>> faults_;
  std::vector<ReleaseRequest> requests_;
  bool holds_released_ = false;
  int holding_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace quarnelle::testing
