#include "app/single_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace quarnelle {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SocketHandle new_tcp_socket() { return SocketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Failures to set a time-out are ignored, as the exchange then simply waits.
void set_timeouts(int fd) {
  timeval timeout{};
  timeout.tv_sec = kInstanceSocketTimeoutMs / 1000;
  timeout.tv_usec = (kInstanceSocketTimeoutMs % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

bool read_exactly(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto n = ::recv(fd, out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // end of stream, time-out or error
    }
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const auto n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

SocketHandle try_bind(std::uint16_t port) {
  SocketHandle socket = new_tcp_socket();
  if (!socket.valid()) return {};
  const int yes = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  const sockaddr_in address = loopback(port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  if (::listen(socket.get(), 128) != 0) return {};
  return socket;
}

SocketHandle try_connect(std::uint16_t port) {
  SocketHandle socket = new_tcp_socket();
  if (!socket.valid()) return {};
  const sockaddr_in address = loopback(port);
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return socket;
    if (errno == EINTR) continue;
    if (errno == EISCONN) return socket;
    return {};
  }
}

using ListenerClock = std::chrono::steady_clock;

// More newcomers than this at once are turned away (closed unanswered); each
// one ends within two exchange limits, so the guard answers again soon.
constexpr std::size_t kMaxPendingNewcomers = 256;

// One newcomer: the token goes out, then one byte comes back. Each of the two
// exchanges has its own limit, as a blocking send and receive would.
struct Newcomer {
  SocketHandle socket;
  std::size_t token_sent = 0;
  ListenerClock::time_point deadline;

  bool token_done() const { return token_sent == kInstanceToken.size(); }
};

enum class Progress { Waiting, Finished, Dropped };

ListenerClock::time_point exchange_deadline() {
  return ListenerClock::now() + std::chrono::milliseconds(kInstanceSocketTimeoutMs);
}

// Moves one newcomer on as far as its socket allows without waiting.
Progress advance(Newcomer& newcomer) {
  while (!newcomer.token_done()) {
    const auto n = ::send(newcomer.socket.get(), kInstanceToken.data() + newcomer.token_sent,
                          kInstanceToken.size() - newcomer.token_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      newcomer.token_sent += static_cast<std::size_t>(n);
      if (newcomer.token_done()) newcomer.deadline = exchange_deadline();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Progress::Waiting;
    } else {
      return Progress::Dropped;
    }
  }
  for (;;) {
    unsigned char byte = 0;
    const auto n = ::recv(newcomer.socket.get(), &byte, 1, MSG_DONTWAIT);
    // Any byte counts as a hand-over; its value is not examined.
    if (n == 1) return Progress::Finished;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
    return Progress::Dropped;  // end of stream or error
  }
}

void accept_newcomers(int listener, std::vector<Newcomer>& newcomers) {
  for (;;) {
    SocketHandle client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client.valid()) return;  // nothing more waiting, or a failed accept (dropped)
    if (newcomers.size() >= kMaxPendingNewcomers) continue;  // closed unanswered
    newcomers.push_back(Newcomer{std::move(client), 0, exchange_deadline()});
  }
}

// Milliseconds until the nearest deadline (at most 250, so that a stop
// request is seen).
int poll_wait_ms(const std::vector<Newcomer>& newcomers) {
  auto wait = std::chrono::milliseconds(250);
  const auto now = ListenerClock::now();
  for (const Newcomer& newcomer : newcomers) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(newcomer.deadline - now);
    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
  }
  return static_cast<int>(wait.count());
}

}  // namespace

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

SocketHandle::~SocketHandle() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceClaim claim_single_instance(std::uint16_t port) {
  InstanceClaim claim;
  claim.listener = try_bind(port);
  if (claim.listener.valid()) {
    claim.role = InstanceRole::First;
    return claim;
  }
  SocketHandle peer = try_connect(port);
  if (!peer.valid()) return claim;
  set_timeouts(peer.get());
  std::array<unsigned char, kInstanceToken.size()> token{};
  if (!read_exactly(peer.get(), token.data(), token.size())) return claim;
  if (std::memcmp(token.data(), kInstanceToken.data(), token.size()) != 0) return claim;
  write_all(peer.get(), &kHandOverByte, 1);  // outcome ignored: we exit either way
  claim.role = InstanceRole::Second;
  return claim;
}

void run_single_instance_listener(SocketHandle listener, std::function<void()> recall, std::stop_token stop) {
  // The listener never blocks on one newcomer: every socket is non-blocking
  // and one poll waits on all of them, so a stalled or hostile connection
  // costs the others nothing and is dropped at its own deadline.
  const int flags = ::fcntl(listener.get(), F_GETFL, 0);
  if (flags >= 0) ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK);
  std::vector<Newcomer> newcomers;
  std::vector<pollfd> ready;
  while (!stop.stop_requested()) {
    ready.assign(1, pollfd{listener.get(), POLLIN, 0});
    for (const Newcomer& newcomer : newcomers)
      ready.push_back(pollfd{newcomer.socket.get(), static_cast<short>(newcomer.token_done() ? POLLIN : POLLOUT), 0});
    const int polled = ::poll(ready.data(), ready.size(), poll_wait_ms(newcomers));
    if (polled < 0 && errno != EINTR) continue;

    const auto now = ListenerClock::now();
    std::vector<Newcomer> still_waiting;
    for (std::size_t i = 0; i < newcomers.size(); ++i) {
      Newcomer& newcomer = newcomers[i];
      const Progress progress = ready[i + 1].revents != 0 ? advance(newcomer) : Progress::Waiting;
      if (progress == Progress::Finished) recall();
      if (progress == Progress::Waiting && now < newcomer.deadline) still_waiting.push_back(std::move(newcomer));
    }
    newcomers = std::move(still_waiting);
    if (ready[0].revents != 0) accept_newcomers(listener.get(), newcomers);
  }
}

}  // namespace quarnelle
