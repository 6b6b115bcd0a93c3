#include "ferrowick/shell/media_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>

#include "ferrowick/shell/media_answer.h"
#include "ferrowick/shell/media_listener_rules.h"
#include "shared/logging.h"
#include "shared/random.h"
#include "shared/unique_fd.h"

namespace ferrowick::shell {
namespace {

auto logger() { return quarnelle::module_logger("ferrowick::shell"); }

// A request head larger than this is refused; the player's are a few hundred
// bytes.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// How long a connection may sit without sending its next request.
constexpr int kIdleSeconds = 30;
constexpr std::size_t kPieceBytes = 256 * 1024;

using quarnelle::UniqueFd;

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

std::string mime_of(const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* content_type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = g_content_type_get_mime_type(content_type);
  std::string type = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(content_type);
  return type;
}

}  // namespace

struct MediaListener::State {
  AssetScope scope;
  std::string page_origin;
  std::string token;
  std::uint16_t port = 0;
  std::string own_host;
  UniqueFd listening;
  UniqueFd wake;  // an eventfd that ends the accepting loop
  std::thread acceptor;

  struct Connection {
    UniqueFd socket;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex connections_mutex;
  std::list<Connection> connections;
  std::atomic<bool> stopping{false};

  void accept_loop();
  void reap_finished();
  void serve(Connection& connection);
  // Answers one request; false when the connection is to close.
  bool answer(int fd, const RequestHead& request);
  bool refuse(int fd, int status, std::string_view why, std::string_view extra_headers = {});
};

void MediaListener::State::reap_finished() {
  std::lock_guard lock(connections_mutex);
  for (auto it = connections.begin(); it != connections.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void MediaListener::State::accept_loop() {
  while (!stopping.load()) {
    pollfd fds[2] = {{listening.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logger()->error("media listener stopped: {}", std::strerror(errno));
      return;
    }
    if (fds[1].revents != 0 || stopping.load()) return;
    UniqueFd accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.get() < 0) continue;
    reap_finished();
    std::lock_guard lock(connections_mutex);
    if (connections.size() >= kMaxConnections) {
      logger()->warn("media listener refused a connection: {} already open", kMaxConnections);
      continue;
    }
    const timeval idle{kIdleSeconds, 0};
    ::setsockopt(accepted.get(), SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    Connection& connection = connections.emplace_back();
    connection.socket = std::move(accepted);
    connection.thread = std::thread([this, &connection] {
      serve(connection);
      // The client sees the end at once; the descriptor closes when the
      // connection is reaped.
      ::shutdown(connection.socket.get(), SHUT_RDWR);
      connection.done = true;
    });
  }
}

void MediaListener::State::serve(Connection& connection) {
  const int fd = connection.socket.get();
  std::string buffer;
  char piece[4096];
  while (!stopping.load()) {
    std::size_t end = buffer.find("\r\n\r\n");
    while (end == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes) {
        refuse(fd, 431, "request head too large");
        return;
      }
      const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // closed, idle too long, or ended by the shell
      buffer.append(piece, static_cast<std::size_t>(got));
      end = buffer.find("\r\n\r\n");
    }
    const auto request = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end + 4);
    if (!request) {
      refuse(fd, 400, "malformed request");
      return;
    }
    // A request with a body is none the player sends; its bytes would be
    // read as the next request.
    if (request->header("Content-Length").value_or("0") != "0" || request->header("Transfer-Encoding")) {
      refuse(fd, 400, "request with a body");
      return;
    }
    if (!answer(fd, *request)) return;
  }
}

bool MediaListener::State::refuse(int fd, int status, std::string_view why, std::string_view extra_headers) {
  logger()->warn("media listener refused a request: {}", why);
  const std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\n{}Connection: close\r\n\r\n", status,
                                       reason_of(status), extra_headers);
  send_all(fd, head.data(), head.size());
  return false;
}

bool MediaListener::State::answer(int fd, const RequestHead& request) {
  const ListenerVerdict verdict = check_listener_request(request, token, own_host);
  if (verdict.status == 405) return refuse(fd, 405, verdict.why, "Allow: GET, HEAD\r\n");
  if (verdict.status != 0) return refuse(fd, verdict.status, verdict.why);
  MediaAnswer media = answer_media_request(scope, verdict.path, request.header("Range"));
  if (media.refusal == MediaAnswer::Refusal::OutsideScope) return refuse(fd, 403, "file outside the media folders");
  if (media.refusal != MediaAnswer::Refusal::None) return refuse(fd, 404, "file unreadable: " + media.reason);

  const bool keep_open = request.minor_version == 1 && request.header("Connection").value_or("") != "close";
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", media.status, reason_of(media.status));
  for (const auto& [name, value] : media.headers) head += fmt::format("{}: {}\r\n", name, value);
  head += fmt::format(
      "Content-Type: {}\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
      "Access-Control-Allow-Origin: {}\r\nAccess-Control-Expose-Headers: Accept-Ranges, Content-Length, "
      "Content-Range\r\nConnection: {}\r\n\r\n",
      mime_of(verdict.path), page_origin, keep_open ? "keep-alive" : "close");
  if (!send_all(fd, head.data(), head.size())) return false;
  if (verdict.head_only || !media.file) return keep_open;
  std::vector<char> bytes(kPieceBytes);
  for (std::uint64_t at = media.first, end = media.first + media.length; at < end && !stopping.load();) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end - at));
    auto read = media.file->read_at(at, bytes.data(), want);
    // A file cut short while it is served ends the connection before its
    // promised length, so the player does not take a short body as whole.
    if (!read || *read == 0) return false;
    if (!send_all(fd, bytes.data(), *read)) return false;
    at += *read;
  }
  return keep_open && !stopping.load();
}

quarnelle::Result<std::unique_ptr<MediaListener>> MediaListener::start(AssetScope scope, std::string page_origin) {
  auto state = std::make_unique<State>();
  state->scope = std::move(scope);
  state->page_origin = std::move(page_origin);
  auto token = quarnelle::random_hex(16);
  if (!token) return quarnelle::fail(token.error());
  state->token = std::move(*token);

  state->listening = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (state->listening.get() < 0 ||
      ::bind(state->listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listening.get(), 16) != 0 ||
      ::getsockname(state->listening.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return quarnelle::fail(quarnelle::AppError::custom(fmt::format("媒体服务无法启动: {}", std::strerror(errno))));
  }
  state->port = ntohs(address.sin_port);
  state->own_host = fmt::format("127.0.0.1:{}", state->port);
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (state->wake.get() < 0) {
    return quarnelle::fail(quarnelle::AppError::custom(fmt::format("媒体服务无法启动: {}", std::strerror(errno))));
  }
  State* raw = state.get();
  state->acceptor = std::thread([raw] { raw->accept_loop(); });
  return std::unique_ptr<MediaListener>(new MediaListener(std::move(state)));
}

MediaListener::MediaListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

MediaListener::~MediaListener() {
  state_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(state_->wake.get(), &one, sizeof one);
  state_->acceptor.join();
  std::lock_guard lock(state_->connections_mutex);
  // A thread waiting for a request or sending to a slow reader wakes up.
  for (auto& connection : state_->connections) ::shutdown(connection.socket.get(), SHUT_RDWR);
  for (auto& connection : state_->connections) connection.thread.join();
}

std::uint16_t MediaListener::port() const { return state_->port; }
std::string MediaListener::origin() const { return fmt::format("http://127.0.0.1:{}", state_->port); }
std::string MediaListener::stream_base() const { return shell::stream_base(origin(), state_->token); }

}  // namespace ferrowick::shell
