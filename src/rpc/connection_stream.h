#pragma once
// One accepted connection of the RPC host as the HTTP library reads and
// writes it. Reads are buffered; the head of every request (request line and
// header fields) is capped as it arrives, so a client cannot make the host
// hold an endless head; and the pieces the library writes for a reply (head,
// then body) are sent together in one write, since a small second write on a
// kept-alive connection would wait for the client's delayed acknowledgement.
//
// Used by one thread at a time (the connection's).

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

namespace quarnelle::rpc {

struct HeadLimits {
  std::size_t max_bytes = 0;   // request line, fields and line ends
  std::size_t max_fields = 0;  // header fields
};

class ConnectionStream final : public httplib::Stream {
 public:
  // `fd` stays owned by the caller.
  ConnectionStream(int fd, HeadLimits limits, std::chrono::milliseconds read_timeout,
                   std::chrono::milliseconds write_timeout);

  // Counts what follows as the head of a new request.
  void begin_request();
  // The head read since begin_request() passed a limit; reads fail from then on.
  bool head_too_large() const { return head_too_large_; }

  // True when a request's first byte is there (already buffered or readable
  // within `timeout`); false at the end of the stream, on an error, or when
  // the time passes.
  bool request_waiting(std::chrono::milliseconds timeout) const;

  // Sends what was written since the last send, in one write (more only when
  // the socket takes it in parts). False when the peer is gone or stalls.
  bool send_written();
  // Forgets what was written and not yet sent.
  void discard_written() { written_.clear(); }
  // The reply written and not yet sent says "Connection: close".
  bool written_reply_closes() const;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Counts `size` bytes handed out while the head is read; false once a limit
  // is passed.
  bool count_head(const char* data, std::size_t size);

  int fd_;
  HeadLimits limits_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::string buffer_;
  std::size_t buffer_offset_ = 0;
  std::string written_;
  bool in_head_ = false;
  bool head_too_large_ = false;
  std::size_t head_bytes_ = 0;
  std::size_t head_lines_ = 0;
  bool line_has_text_ = false;
};

}  // namespace quarnelle::rpc
