#include "support/hanging_vendor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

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

std::vector<HangingVendor::Hold> HangingVendor::holds() const {
  std::lock_guard lock(mutex_);
  std::vector<Hold> out;
  for (const auto& request : arrived_) {
    Hold hold{std::nullopt, request.streamed};
    if (request.dropped)
      hold.held = std::chrono::duration_cast<std::chrono::milliseconds>(*request.dropped - request.arrived);
    out.push_back(hold);
  }
  return out;
}

// One thread polls the listening socket and every connection: a connection's
// first bytes are its request's arrival, its end of input is the drop.
void HangingVendor::serve() {
  struct Connection {
    int fd;
    std::string received;
    std::optional<std::size_t> request;  // its index in arrived_
  };
  std::vector<Connection> connections;
  char scratch[16 * 1024];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (const auto& connection : connections) fds.push_back({connection.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections.push_back({fd, {}, std::nullopt});
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto& connection = connections[i - 1];
      const ssize_t count = ::recv(connection.fd, scratch, sizeof(scratch), 0);
      std::lock_guard lock(mutex_);
      if (count > 0) {
        if (!connection.request) {
          connection.request = arrived_.size();
          arrived_.push_back({Clock::now(), std::nullopt, false});
        }
        connection.received.append(scratch, static_cast<std::size_t>(count));
        auto& request = arrived_[*connection.request];
        if (!request.streamed && connection.received.find("\"stream\":true") != std::string::npos) {
          request.streamed = true;
          const std::string piece = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"第一\"}}]}\n\n";
          const std::string answer =
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
              fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
          (void)::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      } else {
        if (connection.request) arrived_[*connection.request].dropped = Clock::now();
        ::close(connection.fd);
        connection.fd = -1;
      }
    }
    std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
  }
  for (const auto& connection : connections) ::close(connection.fd);
}

}  // namespace quarnelle::testing
