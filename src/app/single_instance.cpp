#include "app/single_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

void serve_one(int client, const std::function<void()>& recall) {
  set_timeouts(client);
  if (!write_all(client, kInstanceToken.data(), kInstanceToken.size())) return;
  unsigned char byte = 0;
  if (!read_exactly(client, &byte, 1)) return;
  // Any byte counts as a hand-over; its value is not examined.
  recall();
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
  while (!stop.stop_requested()) {
    // Waking now and then lets a stop request end the loop; the program
    // never asks for one.
    pollfd ready{listener.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, 250);
    if (polled <= 0) continue;
    SocketHandle client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) continue;  // interrupted or failed accepts are dropped
    serve_one(client.get(), recall);
  }
}

}  // namespace quarnelle
