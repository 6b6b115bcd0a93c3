#include "rpc/rpc_http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

namespace quarnelle::rpc {

namespace {

using std::chrono::milliseconds;

// How often a connection waiting for its next request looks whether the
// server has stopped.
constexpr milliseconds kStopCheckInterval{100};
// After a refusal that leaves a request unread, what the client still sends
// is read and dropped for a while before the socket closes: closing with
// unread bytes would reset the connection and could destroy the reply before
// the client has read it.
constexpr milliseconds kLingerTime{2000};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

constexpr std::string_view kHeadTooLargeText = "Request Header Fields Too Large";

std::string head_too_large_reply() {
  return "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: " +
         std::to_string(kHeadTooLargeText.size()) + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
         std::string(kHeadTooLargeText);
}

milliseconds to_milliseconds(time_t seconds, time_t microseconds) {
  return milliseconds(seconds * 1000 + microseconds / 1000);
}

void linger_and_drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
  char scratch[16 * 1024];
  std::size_t drained = 0;
  while (drained < kLingerBytes) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t count = ::recv(fd, scratch, sizeof(scratch), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    drained += static_cast<std::size_t>(count);
  }
}

}  // namespace

bool RpcHttpServer::next_request_arrives(const ConnectionStream& stream) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (svr_sock_ != INVALID_SOCKET) {
    if (stream.request_waiting(kStopCheckInterval)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return false;
}

bool RpcHttpServer::process_and_close_socket(socket_t sock) {
  // quarnelle-mcp keeps its connection alive: with Nagle's algorithm on, a
  // reply would wait for the acknowledgement the client delays.
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  ConnectionStream stream(sock, head_limits_, to_milliseconds(read_timeout_sec_, read_timeout_usec_),
                          to_milliseconds(write_timeout_sec_, write_timeout_usec_));
  bool linger = false;
  for (std::size_t remaining = keep_alive_max_count_; remaining > 0 && next_request_arrives(stream); --remaining) {
    stream.begin_request();
    const bool last = remaining == 1;
    bool connection_closed = false;
    const bool served = process_request(stream, last, connection_closed, nullptr);
    if (stream.head_too_large()) {
      // Whatever the library made of the cut head is replaced.
      stream.discard_written();
      const std::string reply = head_too_large_reply();
      stream.write(reply.data(), reply.size());
      stream.send_written();
      linger = true;
      break;
    }
    const bool reply_closes = stream.written_reply_closes();
    if (!stream.send_written() || !served || connection_closed || last) break;
    if (reply_closes) {
      linger = true;
      break;
    }
  }
  if (linger) linger_and_drain(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace quarnelle::rpc
