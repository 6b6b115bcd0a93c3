// The single-instance exchange over loopback, on a port of its own (the
// program's fixed port is for the GUI tests, which hold its lock).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/single_instance.h"

namespace quarnelle {
namespace {

using namespace std::chrono_literals;

// A free loopback port, found by binding port 0.
std::uint16_t free_port() {
  SocketHandle probe(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

SocketHandle connect_to(std::uint16_t port) {
  SocketHandle socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return {};
  return socket;
}

struct RunningListener {
  explicit RunningListener(SocketHandle listener)
      : thread([this, socket = std::move(listener)](std::stop_token stop) mutable {
          run_single_instance_listener(std::move(socket), [this] { ++recalls; }, stop);
        }) {}
  std::atomic<int> recalls{0};
  std::jthread thread;
};

bool wait_for(const std::function<bool()>& condition) {
  for (int i = 0; i < 600 && !condition(); ++i) std::this_thread::sleep_for(50ms);
  return condition();
}

TEST(SingleInstance, FirstBindsSecondHandsOverAndTheFirstIsRecalled) {
  const auto port = free_port();
  InstanceClaim first = claim_single_instance(port);
  ASSERT_EQ(first.role, InstanceRole::First);
  RunningListener listener(std::move(first.listener));

  const InstanceClaim second = claim_single_instance(port);
  EXPECT_EQ(second.role, InstanceRole::Second);
  EXPECT_FALSE(second.listener.valid());
  EXPECT_TRUE(wait_for([&] { return listener.recalls == 1; }));

  // Any single byte counts; a client that sends nothing recalls nothing and
  // does not block the next one for long.
  {
    SocketHandle silent = connect_to(port);
    char token[28];
    ASSERT_EQ(::recv(silent.get(), token, sizeof(token), MSG_WAITALL), 28);
    EXPECT_EQ(std::string_view(token, 28), kInstanceToken);
    SocketHandle other = connect_to(port);
    ASSERT_EQ(::recv(other.get(), token, sizeof(token), MSG_WAITALL), 28);  // served after the silent one
    const char byte = 'z';
    ::send(other.get(), &byte, 1, 0);
    EXPECT_TRUE(wait_for([&] { return listener.recalls == 2; }));
  }
  listener.thread.request_stop();
}

// Newcomers that connect and then say nothing (stalled, or hostile) each hold
// only their own exchange: a real second start among them is still answered
// and hands over.
TEST(SingleInstance, StalledConnectionsDoNotHoldTheGuard) {
  const auto port = free_port();
  InstanceClaim first = claim_single_instance(port);
  ASSERT_EQ(first.role, InstanceRole::First);
  RunningListener listener(std::move(first.listener));

  std::vector<SocketHandle> stalled;
  for (int i = 0; i < 50; ++i) {
    stalled.push_back(connect_to(port));
    ASSERT_TRUE(stalled.back().valid());
  }
  const InstanceClaim second = claim_single_instance(port);
  EXPECT_EQ(second.role, InstanceRole::Second);
  EXPECT_TRUE(wait_for([&] { return listener.recalls == 1; }));

  // The stalled ones were greeted too, and are dropped at their own limit.
  char token[28];
  EXPECT_EQ(::recv(stalled.front().get(), token, sizeof(token), MSG_WAITALL), 28);
  EXPECT_EQ(::recv(stalled.back().get(), token, sizeof(token), MSG_WAITALL), 28);
  char more = 0;
  EXPECT_EQ(::recv(stalled.back().get(), &more, 1, 0), 0) << "closed by the guard";
  listener.thread.request_stop();
}

// Whatever holds the port greets the newcomer: only the 28-byte token makes it
// a second instance, which answers with exactly the byte 0x01 (the holder may
// be another build of the program, so these bytes are the wire format).
// Silence, other bytes or too few leave it unguarded, and it sends nothing.
TEST(SingleInstance, TheGreetingOnABusyPortDecidesTheRole) {
  struct Case {
    const char* label;
    std::string greeting;  // what the holder sends; empty: nothing
    InstanceRole role;
    std::string answer;  // what the newcomer sends back
  };
  for (const auto& c : {Case{"the token", std::string(kInstanceToken), InstanceRole::Second, "\x01"},
                        Case{"silent", "", InstanceRole::Unguarded, ""},
                        Case{"wrong bytes", std::string(28, 'Q'), InstanceRole::Unguarded, ""},
                        Case{"short", "QUARNELLE", InstanceRole::Unguarded, ""}}) {
    SCOPED_TRACE(c.label);
    const auto port = free_port();
    SocketHandle holder(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(holder.get(), 4), 0);
    std::string received;
    std::jthread server([&] {
      SocketHandle client(::accept(holder.get(), nullptr, nullptr));
      if (!c.greeting.empty()) ::send(client.get(), c.greeting.data(), c.greeting.size(), 0);
      // Until the newcomer closes (after its answer, or after giving up).
      char buffer[8];
      for (ssize_t n; (n = ::recv(client.get(), buffer, sizeof(buffer), 0)) > 0;) received.append(buffer, n);
    });
    const InstanceClaim claim = claim_single_instance(port);
    EXPECT_EQ(claim.role, c.role);
    EXPECT_FALSE(claim.listener.valid());
    server.join();
    EXPECT_EQ(received, c.answer);
  }
}

TEST(SingleInstance, NobodyOnThePortMakesTheFirstInstance) {
  const auto port = free_port();
  const InstanceClaim claim = claim_single_instance(port);
  EXPECT_EQ(claim.role, InstanceRole::First);
  EXPECT_TRUE(claim.listener.valid());
}

}  // namespace
}  // namespace quarnelle
