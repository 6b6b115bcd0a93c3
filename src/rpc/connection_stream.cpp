#include "rpc/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "shared/ascii.h"

namespace quarnelle::rpc {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
// How often a wait for the client looks whether the server has stopped.
constexpr milliseconds kStopCheckInterval{100};
// A large reply's buffer is given back rather than kept for the connection's
// life.
constexpr std::size_t kKeptWriteCapacity = 256 * 1024;

constexpr std::string_view kAuthorization = "Authorization";
// Stands for a control byte of the Authorization field: not ASCII, so no
// token holds it, and a byte the library takes in a field value (obs-text).
constexpr char kNoTokenByte = static_cast<char>(0x80);

bool wait_ready(int fd, short events, milliseconds timeout) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void describe_address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The status line and fields of the first reply head in `replies`, which is
// left holding what follows that head.
std::string_view take_head(std::string_view& replies) {
  const std::size_t end = replies.find("\r\n\r\n");
  const std::string_view head = replies.substr(0, end);
  replies = end == std::string_view::npos ? std::string_view() : replies.substr(end + 4);
  return head;
}

// "HTTP/1.1 1xx …": an interim reply, with no body, before the final one.
bool is_interim(std::string_view head) {
  const std::size_t space = head.find(' ');
  return space != std::string_view::npos && space + 1 < head.size() && head[space + 1] == '1';
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, RequestLimits limits, milliseconds read_timeout, milliseconds write_timeout,
                                   std::function<bool()> serving, WaitingConnections::Entry& waits)
    : fd_(fd),
      limits_(limits),
      read_timeout_(read_timeout),
      write_timeout_(write_timeout),
      serving_(std::move(serving)),
      waits_(waits),
      deadline_(steady_clock::time_point::max()) {}

void ConnectionStream::begin_request() {
  cut_ = ReadCut::none;
  deadline_ = steady_clock::now() + limits_.head_time;
  request_bytes_ = 0;
  in_head_ = true;
  head_bytes_ = 0;
  head_lines_ = 0;
  line_length_ = 0;
  line_starts_with_cr_ = false;
  line_name_.clear();
  in_authorization_value_ = false;
}

bool ConnectionStream::count_head(char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && in_head_; ++i) {
    ++head_bytes_;
    const char c = data[i];
    if (in_authorization_value_ && c != '\r' && c != '\n' && c != '\t' &&
        (static_cast<unsigned char>(c) < 0x20 || c == 0x7f))
      data[i] = kNoTokenByte;
    if (c == '\n') {
      line_name_.clear();
      in_authorization_value_ = false;
      // Only a line of exactly "\r\n" after the request line ends the head,
      // as the library reads it; it reads any other line (a lone "\n",
      // "\r\r\n") as one more field.
      if (line_length_ == 1 && line_starts_with_cr_ && head_lines_ > 0) {
        in_head_ = false;
        deadline_ = steady_clock::now() + limits_.body_time;
      } else {
        ++head_lines_;
      }
      line_length_ = 0;
    } else {
      if (line_length_ == 0) line_starts_with_cr_ = c == '\r';
      ++line_length_;
      if (head_lines_ > 0 && !in_authorization_value_ && line_name_.size() <= kAuthorization.size()) {
        if (c == ':') {
          in_authorization_value_ = equals_ignoring_ascii_case(line_name_, kAuthorization);
          line_name_.assign(kAuthorization.size() + 1, ' ');  // the name is read
        } else {
          line_name_.push_back(c);
        }
      }
    }
    // The request line is one line more than the fields.
    if (head_bytes_ > limits_.head_bytes || head_lines_ > limits_.head_fields + 1) {
      cut_ = ReadCut::head_too_large;
      return false;
    }
  }
  return true;
}

bool ConnectionStream::wait_readable(steady_clock::time_point until, ReadCut* cut) const {
  waits_.begin_wait();
  bool readable = false;
  for (;;) {
    if (!serving_()) {
      if (cut != nullptr) *cut = ReadCut::server_stopped;
      break;
    }
    const auto left = std::chrono::ceil<milliseconds>(until - steady_clock::now());
    if (left.count() <= 0) break;
    if (wait_ready(fd_, POLLIN, std::min(left, kStopCheckInterval))) {
      readable = true;
      break;
    }
  }
  // A connection let go reads as shut down, whatever has arrived.
  if (waits_.end_wait()) return readable;
  if (cut != nullptr) *cut = ReadCut::let_go;
  return false;
}

bool ConnectionStream::request_waiting(milliseconds timeout) const {
  if (buffer_offset_ < buffer_.size()) return true;
  return wait_readable(steady_clock::now() + timeout, nullptr);
}

bool ConnectionStream::is_readable() const { return request_waiting(read_timeout_); }

// Writes only add to the reply; send_written() puts it on the socket.
bool ConnectionStream::is_writable() const { return true; }

ssize_t ConnectionStream::receive_chunk() {
  buffer_.resize(kReadChunk);
  buffer_offset_ = 0;
  ssize_t received;
  do {
    received = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
  } while (received < 0 && errno == EINTR);
  buffer_.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
  return received;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (cut_ != ReadCut::none) return -1;
  // The library wants more than a request may read: a line or a body that
  // does not end.
  if (request_bytes_ >= limits_.total_bytes) {
    cut_ = ReadCut::request_too_large;
    return -1;
  }
  if (buffer_offset_ == buffer_.size()) {
    // The peer may wait for what was written (an interim "100 Continue")
    // before it sends more.
    if (!written_.empty() && !send_written()) return -1;
    if (!wait_readable(std::min(steady_clock::now() + read_timeout_, deadline_), &cut_)) return -1;
    const ssize_t received = receive_chunk();
    if (received <= 0) return received;
  }
  const std::size_t count = std::min({size, buffer_.size() - buffer_offset_, limits_.total_bytes - request_bytes_});
  char* data = buffer_.data() + buffer_offset_;
  if (in_head_ && !count_head(data, count)) return -1;
  std::memcpy(ptr, data, count);
  buffer_offset_ += count;
  request_bytes_ += count;
  return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  written_.append(ptr, size);
  return static_cast<ssize_t>(size);
}

bool ConnectionStream::send_written() {
  std::size_t sent = 0;
  bool whole = true;
  while (sent < written_.size()) {
    if (!wait_ready(fd_, POLLOUT, write_timeout_)) {
      whole = false;
      break;
    }
    const ssize_t count = ::send(fd_, written_.data() + sent, written_.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) {
      whole = false;
      break;
    }
    sent += static_cast<std::size_t>(count);
  }
  written_.clear();
  if (written_.capacity() > kKeptWriteCapacity) written_.shrink_to_fit();
  return whole;
}

int ConnectionStream::written_status() const {
  std::string_view rest(written_);
  std::string_view head = take_head(rest);
  while (is_interim(head) && !rest.empty()) head = take_head(rest);
  const std::size_t space = head.find(' ');
  if (space == std::string_view::npos || head.size() < space + 4) return 0;
  int status = 0;
  for (const char digit : head.substr(space + 1, 3)) {
    if (digit < '0' || digit > '9') return 0;
    status = status * 10 + (digit - '0');
  }
  return status;
}

bool ConnectionStream::written_reply_has_body() const {
  std::string_view rest(written_);
  std::string_view head = take_head(rest);
  while (is_interim(head) && !rest.empty()) head = take_head(rest);
  return !rest.empty();
}

void ConnectionStream::read_on(milliseconds idle) {
  while (cut_ == ReadCut::none) {
    if (request_bytes_ >= limits_.total_bytes) {
      cut_ = ReadCut::request_too_large;
      return;
    }
    if (buffer_offset_ == buffer_.size()) {
      if (!serving_() || !wait_ready(fd_, POLLIN, idle)) return;
      if (receive_chunk() <= 0) return;
    }
    const std::size_t count = std::min(buffer_.size() - buffer_offset_, limits_.total_bytes - request_bytes_);
    if (in_head_ && !count_head(buffer_.data() + buffer_offset_, count)) return;
    buffer_offset_ += count;
    request_bytes_ += count;
  }
}

bool ConnectionStream::written_reply_closes() const {
  std::string_view rest(written_);
  std::string_view head = take_head(rest);
  // An interim "100 Continue" may come before the final reply.
  while (is_interim(head) && !rest.empty()) head = take_head(rest);
  std::size_t line_start = head.find("\r\n");  // after the status line
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = head.find("\r\n", line_start);
    const std::string_view line = head.substr(line_start, line_end - line_start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        equals_ignoring_ascii_case(trim_blanks(line.substr(0, colon)), "Connection") &&
        equals_ignoring_ascii_case(trim_blanks(line.substr(colon + 1)), "close"))
      return true;
    line_start = line_end;
  }
  return false;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe_address(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe_address(address, ip, port);
}

}  // namespace quarnelle::rpc
