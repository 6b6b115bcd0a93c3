#include "support/hanging_vendor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quarnelle::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

HangingVendor::HangingVendor() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("hanging vendor: cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HangingVendor::~HangingVendor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  thread_.join();
  ::close(listen_fd_);
}

std::string HangingVendor::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::size_t HangingVendor::requests() const {
  std::lock_guard lock(mutex_);
  return arrived_.size();
}

std::optional<std::chrono::milliseconds> HangingVendor::wait_for_drop(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit + std::chrono::seconds(30), [&] { return first_dropped_ || stopping_; });
  if (!first_dropped_ || arrived_.empty()) return std::nullopt;
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(*first_dropped_ - arrived_.front());
  if (held > limit) return std::nullopt;
  return held;
}

// One thread polls the listening socket and every connection: a connection's
// first bytes are its request's arrival, its end of input is the drop.
void HangingVendor::serve() {
  std::vector<int> connections;
  std::vector<bool> seen;
  char scratch[16 * 1024];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (int fd : connections) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        connections.push_back(fd);
        seen.push_back(false);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t count = ::recv(fds[i].fd, scratch, sizeof(scratch), 0);
      std::lock_guard lock(mutex_);
      if (count > 0 && !seen[i - 1]) {
        seen[i - 1] = true;
        arrived_.push_back(Clock::now());
      } else if (count <= 0) {
        if (!first_dropped_ && seen[i - 1]) first_dropped_ = Clock::now();
        ::close(fds[i].fd);
        connections[i - 1] = -1;
      }
      changed_.notify_all();
    }
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (connections[i] >= 0) continue;
      connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
      seen.erase(seen.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (int fd : connections) ::close(fd);
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

}  // namespace quarnelle::testing
