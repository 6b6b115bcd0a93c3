#pragma once
// One accepted connection of the RPC host as the HTTP library reads and
// writes it. Reads are buffered and bounded for every request: the head
// (request line and header fields) is capped as it arrives, so a client
// cannot make the host hold an endless head; all that a request reads (head,
// body and chunk framing) has a budget, so no line the library reads can grow
// without end; and the head and the body each have a time limit, so a client
// that trickles bytes cannot hold a connection for hours. Waits look every
// 100 ms whether the server still runs, so a stop is never held up by a
// client. Each wait for the client is told to the connection's
// WaitingConnections entry, and a wait for a connection let go fails at once.
// The pieces the library writes for a reply (head, then body) are
// sent together in one write, since a small second write on a kept-alive
// connection would wait for the client's delayed acknowledgement.
//
// Versions of the HTTP library differ in what they refuse outright (400)
// before the host's own limits see it: a control byte in a field, a line of
// the head that is not a field, a line longer than their own bound. So the
// stream hands out a control byte of the Authorization field as a byte no
// token holds (the token is then refused as any wrong token is), and after
// the library refuses a request, read_on() reads what the client goes on
// sending of it against the same limits, so that a request over them is
// answered as such whichever version refused it first.
//
// Used by one thread at a time (the connection's).

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <httplib.h>

#include "rpc/waiting_connections.h"

namespace quarnelle::rpc {

struct RequestLimits {
  std::size_t head_bytes = 0;             // request line, fields and line ends
  std::size_t head_fields = 0;            // header fields
  std::size_t total_bytes = 0;            // head, body and chunk framing together
  std::chrono::milliseconds head_time{};  // from the head's first byte to its end
  std::chrono::milliseconds body_time{};  // from the head's end to the body's
};

// Why reads of the current request fail from now on.
enum class ReadCut {
  none,
  head_too_large,     // the head passed a limit
  request_too_large,  // the request read on past its budget
  server_stopped,
  let_go,  // the connection was let go to make room for another
};

class ConnectionStream final : public httplib::Stream {
 public:
  // `fd` and `waits` stay owned by the caller. `serving` tells whether the
  // server still runs; it is asked from the connection's thread.
  ConnectionStream(int fd, RequestLimits limits, std::chrono::milliseconds read_timeout,
                   std::chrono::milliseconds write_timeout, std::function<bool()> serving,
                   WaitingConnections::Entry& waits);

  // Counts what follows as a new request, whose first byte is there.
  void begin_request();
  ReadCut cut() const { return cut_; }

  // True when a request's first byte is there (already buffered or readable
  // within `timeout`); false at the end of the stream, on an error, when the
  // time passes, the server stops or the connection is let go.
  bool request_waiting(std::chrono::milliseconds timeout) const;

  // Sends what was written since the last send, in one write (more only when
  // the socket takes it in parts). False when the peer is gone or stalls.
  bool send_written();
  // Forgets what was written and not yet sent.
  void discard_written() { written_.clear(); }
  // The status of the final reply written and not yet sent; 0 when none.
  int written_status() const;
  // The final reply written and not yet sent has a body.
  bool written_reply_has_body() const;
  // Reads and drops what arrives of the current request, without waiting
  // more than `idle` for each piece, until a limit is passed (cut() tells
  // which) or nothing more comes.
  void read_on(std::chrono::milliseconds idle);
  // The final reply written and not yet sent (after any interim "100
  // Continue") says "Connection: close".
  bool written_reply_closes() const;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Reads what the peer sent next into the emptied buffer (at most one
  // chunk); the byte count, 0 at its end, below 0 on an error.
  ssize_t receive_chunk();
  // Waits for bytes on the socket until `until`, looking whether the server
  // still runs; false when none came, or why not (`*cut`: the server stopped
  // or the connection was let go).
  bool wait_readable(std::chrono::steady_clock::time_point until, ReadCut* cut) const;
  // Counts `size` bytes handed out while the head is read; false once a limit
  // is passed.
  bool count_head(char* data, std::size_t size);

  int fd_;
  RequestLimits limits_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::function<bool()> serving_;
  WaitingConnections::Entry& waits_;
  std::string buffer_;
  std::size_t buffer_offset_ = 0;
  std::string written_;
  ReadCut cut_ = ReadCut::none;
  std::chrono::steady_clock::time_point deadline_{};
  std::size_t request_bytes_ = 0;
  bool in_head_ = false;
  std::size_t head_bytes_ = 0;
  std::size_t head_lines_ = 0;
  // The line read so far: its length, and whether its first byte is '\r'.
  std::size_t line_length_ = 0;
  bool line_starts_with_cr_ = false;
  // The field line's name while it is read (up to its colon), and whether
  // the line is the Authorization field and its value has begun.
  std::string line_name_;
  bool in_authorization_value_ = false;
};

}  // namespace quarnelle::rpc
