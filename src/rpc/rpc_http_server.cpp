#include "rpc/rpc_http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "rpc/request_handler.h"

namespace quarnelle::rpc {

namespace {

using std::chrono::milliseconds;

// After a refusal that leaves a request unread, what the client still sends
// is read and dropped for a while before the socket closes: closing with
// unread bytes would reset the connection and could destroy the reply before
// the client has read it.
constexpr milliseconds kLingerTime{2000};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
// How long a request the library refused may pause before what it sent is
// taken as all of it.
constexpr milliseconds kReadOnIdle{200};

constexpr std::string_view kHeadTooLargeText = "Request Header Fields Too Large";
constexpr std::string_view kTooManyConnections =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

std::string closing_reply(std::string_view status_line, const RpcHttpReply& reply) {
  return "HTTP/1.1 " + std::string(status_line) +
         "\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) +
         "\r\nContent-Type: " + reply.content_type + "\r\n\r\n" + reply.body;
}

// The reply to a request whose reading was cut, in place of whatever the
// library made of it; none when nothing is to be sent.
std::optional<std::string> reply_for_cut(ReadCut cut) {
  switch (cut) {
    case ReadCut::head_too_large:
      return closing_reply("431 Request Header Fields Too Large",
                           RpcHttpReply{431, std::string(kHeadTooLargeText), "text/plain; charset=utf-8"});
    case ReadCut::request_too_large: return closing_reply("413 Payload Too Large", unread_body_reply(true));
    case ReadCut::none:
    case ReadCut::server_stopped:
    case ReadCut::let_go: break;
  }
  return std::nullopt;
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

// Closes the accepted socket however its connection ends.
class SocketCloser {
 public:
  explicit SocketCloser(int fd) : fd_(fd) {}
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;
  ~SocketCloser() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

RpcHttpServer::RpcHttpServer(RequestLimits request_limits, std::size_t max_connections)
    : request_limits_(request_limits) {
  new_task_queue = [this, max_connections] {
    auto* threads = new ConnectionThreads(max_connections, [this] { return waiting_.let_go_longest_waiting(); });
    connection_threads_ = threads;
    return threads;
  };
}

bool RpcHttpServer::process_and_close_socket(socket_t sock) {
  const SocketCloser closer(sock);
  if (connection_threads_ != nullptr && connection_threads_->refusing_on_this_thread()) {
    // On the accept loop's thread: a fresh socket takes this short reply
    // without waiting.
    ::send(sock, kTooManyConnections.data(), kTooManyConnections.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
  }
  // quarnelle-mcp keeps its connection alive: with Nagle's algorithm on, a
  // reply would wait for the acknowledgement the client delays.
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  {
    std::lock_guard lock(served_mutex_);
    served_sockets_[std::this_thread::get_id()] = sock;
  }
  struct Unlisted {
    RpcHttpServer& server;
    ~Unlisted() {
      std::lock_guard lock(server.served_mutex_);
      server.served_sockets_.erase(std::this_thread::get_id());
    }
  } unlisted{*this};
  WaitingConnections::Entry waits(waiting_, sock);
  ConnectionStream stream(
      sock, request_limits_, to_milliseconds(read_timeout_sec_, read_timeout_usec_),
      to_milliseconds(write_timeout_sec_, write_timeout_usec_), [this] { return serving(); }, waits);
  if (serve(stream)) {
    // Waiting for the client to close is waiting all the same.
    waits.begin_wait();
    linger_and_drain(sock);
  }
  return true;
}

std::unique_ptr<HangUpWatch::Scope> RpcHttpServer::watch_client_hang_up() {
  std::lock_guard lock(served_mutex_);
  const auto found = served_sockets_.find(std::this_thread::get_id());
  if (found == served_sockets_.end()) return nullptr;
  return std::make_unique<HangUpWatch::Scope>(hang_ups_, found->second);
}

template <typename Self>
bool RpcHttpServer::process_one(Self& self, ConnectionStream& stream, bool last, bool& connection_closed) {
  if constexpr (requires { self.process_request(stream, last, connection_closed, nullptr); }) {
    return self.process_request(stream, last, connection_closed, nullptr);
  } else {
    std::string remote_ip;
    std::string local_ip;
    int remote_port = 0;
    int local_port = 0;
    stream.get_remote_ip_and_port(remote_ip, remote_port);
    stream.get_local_ip_and_port(local_ip, local_port);
    return self.process_request(stream, remote_ip, remote_port, local_ip, local_port, last, connection_closed, nullptr);
  }
}

bool RpcHttpServer::serve(ConnectionStream& stream) {
  bool linger = false;
  for (std::size_t remaining = keep_alive_max_count_;
       remaining > 0 && stream.request_waiting(std::chrono::seconds(keep_alive_timeout_sec_)); --remaining) {
    stream.begin_request();
    const bool last = remaining == 1;
    bool connection_closed = false;
    const bool served = process_one(*this, stream, last, connection_closed);
    // The request was refused before the limits saw all of it (by the
    // library, whose refusal has no body, or because its body could not be
    // read to its end, a refusal that closes; the host's answer to a request
    // read whole has a body and keeps the connection): what the client still
    // sends of it decides whether it was over them.
    if (stream.cut() == ReadCut::none && stream.written_status() == 400 &&
        (!stream.written_reply_has_body() || stream.written_reply_closes()))
      stream.read_on(kReadOnIdle);
    if (stream.cut() == ReadCut::server_stopped || stream.cut() == ReadCut::let_go) break;
    if (const std::optional<std::string> refusal = reply_for_cut(stream.cut())) {
      // Whatever the library made of the cut request is replaced.
      stream.discard_written();
      stream.write(refusal->data(), refusal->size());
      stream.send_written();
      linger = true;
      break;
    }
    const bool reply_closes = stream.written_reply_closes();
    if (!stream.send_written() || !served) break;
    if (reply_closes || connection_closed || last) {
      linger = reply_closes;
      break;
    }
  }
  return linger;
}

}  // namespace quarnelle::rpc
