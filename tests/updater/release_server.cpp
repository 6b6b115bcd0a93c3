/*
 * Answers scripted HTTP requests on the loopback address. An acceptor thread gives each connection
 * its own thread, which reads one request, answers it and ends with the connection closed. Tests
 * store files and queue faults under mutex_; serve() copies the file and takes at most one fault
 * under the same lock, then sends without it, so a slow client doesn't block the others. A held
 * answer sleeps on changed_ until release_holds() or the destructor sets holds_released_. The
 * destructor joins the acceptor before the connection threads, so that their list can no longer
 * grow.
 */
#include "release_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace quarnelle::testing {
namespace {

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
// by the client into a false result; without it SIGPIPE could end the whole test process.
bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Without a length the header is left out, and the closing connection marks the end of the body.
// Lines passed in extra must each end in \r\n, because the Connection header follows them
// directly.
std::string head(int status, std::string_view content_type, std::optional<std::size_t> length,
                 std::string_view extra = {}) {
  const std::string length_line = length ? fmt::format("Content-Length: {}\r\n", *length) : std::string();
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}{}Connection: close\r\n\r\n", status,
                     status_text(status), content_type, length_line, extra);
}

// The start offset of "bytes=N-" or "bytes=N-M" (the end is not needed here).
std::optional<std::size_t> range_start(const std::optional<std::string>& range) {
  if (!range || !range->starts_with("bytes=")) return std::nullopt;
  // Parsing stops at the dash: "bytes=100-199" gives 100.
  return static_cast<std::size_t>(std::stoull(range->substr(6)));
}

// The last byte asked for, inclusive as in the header: "bytes=100-199" gives 199. "bytes=100-" has
// nothing after the dash and gives nullopt, meaning up to the end of the file.
std::optional<std::size_t> range_end(const std::optional<std::string>& range) {
  if (!range) return std::nullopt;
  auto dash = range->find('-');
  if (dash == std::string::npos || dash + 1 >= range->size()) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(range->substr(dash + 1)));
}

}  // namespace

ReleaseServer::ReleaseServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so servers running side by side don't collide.
  // getsockname() reads the number back for url().
  address.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("release server: cannot listen");
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses listener_ at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The flags are set under the lock, so a thread about to wait can't miss them. Shutting the
// listener down wakes the blocked accept4(), which ends the accept loop.
ReleaseServer::~ReleaseServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    holds_released_ = true;
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // The threads are moved out and joined without the lock, since a connection still in serve()
  // needs mutex_ to finish; joining under the lock could deadlock.
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::string ReleaseServer::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void ReleaseServer::put(const std::string& path, std::string body, std::string content_type) {
  std::lock_guard lock(mutex_);
  files_[path] = File{std::move(body), std::move(content_type)};
}

// Faults queue up per path and each is used by one request: two calls fail the next two requests,
// and the third is answered normally. The path needs no stored file.
void ReleaseServer::fail_next(const std::string& path, int status, std::string body, std::string content_type) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(Fault{Fault::Kind::Status, status, std::move(body), std::move(content_type), 0});
}

void ReleaseServer::cut_next(const std::string& path, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(Fault{Fault::Kind::Cut, 0, {}, {}, bytes});
}

void ReleaseServer::hold_next(const std::string& path, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // An earlier release_holds() leaves the flag true, and this hold would then pass straight
  // through.
  holds_released_ = false;
  faults_[path].push_back(Fault{Fault::Kind::Hold, 0, {}, {}, bytes});
}

void ReleaseServer::ignore_range_next(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(Fault{Fault::Kind::IgnoreRange, 0, {}, {}, 0});
}

void ReleaseServer::omit_length_next(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(Fault{Fault::Kind::OmitLength, 0, {}, {}, 0});
}

// Releases all held answers at once. The flag stays set until the next hold_next().
void ReleaseServer::release_holds() {
  {
    std::lock_guard lock(mutex_);
    holds_released_ = true;
  }
  changed_.notify_all();
}

// Stopping also ends the wait, so the caller isn't left asleep when no answer is ever held.
void ReleaseServer::wait_until_holding() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return holding_ > 0 || stopping_; });
}

std::vector<ReleaseRequest> ReleaseServer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReleaseRequest> matching;
  for (const auto& request : requests_)
    if (request.path == path) matching.push_back(request);
  return matching;
}

// The caller must hold mutex_, as serve() does; the queue is changed here without locking.
std::optional<ReleaseServer::Fault> ReleaseServer::take_fault(const std::string& path) {
  auto found = faults_.find(path);
  if (found == faults_.end() || found->second.empty()) return std::nullopt;
  Fault fault = std::move(found->second.front());
  found->second.pop_front();
  return fault;
}

void ReleaseServer::accept_loop() {
  while (true) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::lock_guard lock(mutex_);
    // A connection that slips in during shutdown is closed at once and gets no thread.
    if (stopping_) {
      ::close(connection);
      return;
    }
    connections_.emplace_back([this, connection] {
      serve(connection);
      ::close(connection);
    });
  }
}

void ReleaseServer::serve(int connection) {
  std::string request;
  char buffer[4096];
  // The head may arrive in pieces, so reading goes on until its closing blank line. A client that
  // leaves earlier gets no answer and isn't recorded.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // "GET /q.bin HTTP/1.1" is split at its first two spaces, giving the path /q.bin. The method
  // isn't looked at.
  const auto line_end = request.find("\r\n");
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos || second_space > line_end) return;
  ReleaseRequest record{request.substr(first_space + 1, second_space - first_space - 1), std::nullopt};
  for (auto at = line_end + 2; at < request.size();) {
    const auto end = request.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    std::string header = request.substr(at, end - at);
    const auto colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      // Header names are case-insensitive in HTTP, so Range and range must both match.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "range") record.range = value;
    }
    at = end + 2;
  }

  std::optional<Fault> fault;
  std::optional<File> file;
  {
    std::lock_guard lock(mutex_);
    // Recorded before anything is sent, so a client that has its answer can already find the
    // request in requests(). Failed and 404 requests are listed too.
    requests_.push_back(record);
    fault = take_fault(record.path);
    // A copy, so a put() during a long or held answer can't change the bytes being sent.
    if (auto found = files_.find(record.path); found != files_.end()) file = found->second;
  }
  if (fault && fault->kind == Fault::Kind::Status) {
    send_all(connection, head(fault->status, fault->content_type, fault->body.size()) + fault->body);
    return;
  }
  if (!file) {
    const std::string page = "<html><body>404 Not Found</body></html>";
    send_all(connection, head(404, "text/html", page.size()) + page);
    return;
  }

  const std::string& body = file->body;
  std::size_t start = 0;
  std::size_t end = body.size();
  std::string response_head;
  const bool whole = fault && (fault->kind == Fault::Kind::IgnoreRange || fault->kind == Fault::Kind::OmitLength);
  const bool ranged = record.range && !whole;
  if (ranged) {
    start = range_start(record.range).value_or(0);
    // A start at the file's end is already too far: for 1000 bytes, 999 is the last valid one. The
    // 416 answer carries the full size, so the client can compare it with what it has.
    if (start >= body.size()) {
      send_all(connection, head(416, "text/plain", 0, fmt::format("Content-Range: bytes */{}\r\n", body.size())));
      return;
    }
    // Turns the inclusive last byte into an exclusive end. For 1000 bytes, "bytes=200-299" gives
    // end 300, length 100 and "bytes 200-299/1000"; an end beyond the file is clamped to 1000.
    if (auto last = range_end(record.range)) end = std::min(body.size(), *last + 1);
    response_head = head(206, file->content_type, end - start,
                         fmt::format("Content-Range: bytes {}-{}/{}\r\n", start, end - 1, body.size()));
  } else {
    const bool sized = !(fault && fault->kind == Fault::Kind::OmitLength);
    response_head = head(200, file->content_type, sized ? std::optional(body.size()) : std::nullopt);
  }
  std::string_view content = std::string_view(body).substr(start, end - start);
  if (!send_all(connection, response_head)) return;

  // The head has already announced the full length, so the client sees a body that stops short.
  // The byte count starts at the range's first byte, not at the file's.
  if (fault && fault->kind == Fault::Kind::Cut) {
    send_all(connection, content.substr(0, std::min(fault->bytes, content.size())));
    ::shutdown(connection, SHUT_RDWR);
    return;
  }
  if (fault && fault->kind == Fault::Kind::Hold) {
    const std::size_t first = std::min(fault->bytes, content.size());
    if (!send_all(connection, content.substr(0, first))) return;
    std::unique_lock lock(mutex_);
    // Counted only after the first bytes were sent, which is what wait_until_holding() promises
    // its caller.
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return holds_released_; });
    --holding_;
    // The rest is sent without the lock, so other connections and the test's own calls can go on.
    lock.unlock();
    content.remove_prefix(first);
  }
  send_all(connection, content);
}

}  // namespace quarnelle::testing
