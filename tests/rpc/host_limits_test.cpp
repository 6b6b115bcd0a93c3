// What the RPC host does with a connection: replies on a kept-alive
// connection with Nagle's algorithm off (quarnelle-mcp keeps its connection,
// and a reply held back for the client's delayed acknowledgement costs tens
// of milliseconds a call), and what a client without a token can make it
// hold: a chunked body is refused once it passes 2 MiB, without waiting for
// the rest, and a declared one before it is read; an oversized head is
// refused, and so is framing that never ends; a refusal closes the
// connection once the client has its reply; at most 64 connections are
// served at once, on threads that end with them, and connections held open
// without a request make room for real calls; bodies without a token cost
// little memory; a client that trickles bytes does not hold up a stop.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "rpc/connection_threads.h"
#include "rpc/rpc_host_fixture.h"
#include "rpc/waiting_connections.h"

namespace quarnelle::testing {
namespace {

constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

class RpcHostConnections : public RpcHostTest {
 protected:
  // Raw connections are not retried: make sure the host listens.
  void SetUp() override { data("list_projects"); }
};

// The sockets the host has accepted and not closed, with their peers'
// ports: the host runs in the test's own process.
std::vector<std::pair<int, std::uint16_t>> accepted_sockets(std::uint16_t host_port) {
  std::vector<std::pair<int, std::uint16_t>> accepted;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_size = sizeof(local);
    socklen_t peer_size = sizeof(peer);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
      continue;
    if (ntohs(local.sin_port) == host_port) accepted.emplace_back(fd, ntohs(peer.sin_port));
  }
  return accepted;
}

// The accepted socket whose peer is this process's `client_port`.
std::optional<int> accepted_socket(std::uint16_t host_port, std::uint16_t client_port) {
  for (const auto& [fd, peer_port] : accepted_sockets(host_port))
    if (peer_port == client_port) return fd;
  return std::nullopt;
}

std::size_t thread_count() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Polls `condition` for up to a minute; no time is asserted.
bool eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// The final reply, after any interim "100 Continue".
std::string final_reply(const RawConnection& connection) {
  std::string reply = connection.read_reply();
  while (reply.starts_with("HTTP/1.1 1")) reply = connection.read_reply();
  return reply;
}

TEST_F(RpcHostConnections, AnswersEveryCallOnAKeptAliveConnectionWithNagleOff) {
  RawConnection connection(port);
  ASSERT_TRUE(connection.connected());
  const std::string call = raw_post(R"({"tool":"list_projects"})", "Authorization: Bearer " + local_token + "\r\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.send_all(call));
    const std::string reply = connection.read_reply();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n{\"ok\":true,\"data\":[]}")) << reply;
  }
  const std::optional<int> served = accepted_socket(port, connection.local_port());
  ASSERT_TRUE(served);
  int nodelay = 0;
  socklen_t size = sizeof(nodelay);
  ASSERT_EQ(::getsockopt(*served, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
}

TEST_F(RpcHostConnections, CountsAChunkedBodyAsItArrives) {
  struct Case {
    const char* what;
    std::size_t body_size;
    bool sent_whole;
    const char* status;
  };
  const std::vector<Case> cases = {
      // A body within the limit is read whole: only then is the missing
      // token refused.
      {"exactly 2 MiB", kBodyLimit, true, "HTTP/1.1 401 Unauthorized"},
      // The sender stops after the byte too many and waits for the answer.
      {"one byte more", kBodyLimit + 1, false, "HTTP/1.1 413 Payload Too Large"},
  };
  constexpr std::size_t kChunk = 64 * 1024;
  for (const Case& c : cases) {
    std::string body = R"({"tool":"list_projects"})";
    body.resize(c.body_size, ' ');
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(
        connection.send_all("POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n"));
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
      const std::string piece = body.substr(at, kChunk);
      char size_line[32];
      std::snprintf(size_line, sizeof(size_line), "%zx\r\n", piece.size());
      ASSERT_TRUE(connection.send_all(size_line + piece + "\r\n")) << c.what;
    }
    if (c.sent_whole) {
      ASSERT_TRUE(connection.send_all("0\r\n\r\n"));
    }
    const std::string reply = connection.read_reply();
    EXPECT_EQ(status_line(reply), c.status) << c.what;
    // A refused body is not read on as if more requests followed.
    if (!c.sent_whole) {
      EXPECT_EQ(connection.read_to_end(), "") << c.what;
    }
  }
}

TEST_F(RpcHostConnections, RefusesAnOversizedHead) {
  auto filler_fields = [](int count) {
    std::string fields;
    for (int i = 0; i < count; ++i) fields += "X-Filler-" + std::to_string(i) + ": x\r\n";
    return fields;
  };
  struct Case {
    const char* what;
    std::string extra_fields;
    const char* status;
  };
  // raw_post sends three fields of its own.
  const std::vector<Case> cases = {
      {"100 fields", filler_fields(97), "HTTP/1.1 401 Unauthorized"},
      {"101 fields", filler_fields(98), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a field of 16 KiB", "X-Long: " + std::string(16 * 1024, 'a') + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"ten thousand fields", filler_fields(10000), "HTTP/1.1 431 Request Header Fields Too Large"},
      // Only a line of exactly CRLF ends a head; the HTTP library reads on
      // past any other line.
      {"ten thousand fields after \"\\r\\r\\n\"", "\r\r\n" + filler_fields(10000),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"ten thousand fields after a lone \"\\n\"", "\n" + filler_fields(10000),
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    // The host may close before taking all of a head it refuses.
    (void)connection.send_all(raw_post(R"({"tool":"list_projects"})", c.extra_fields));
    const std::string reply = connection.read_reply();
    EXPECT_EQ(status_line(reply), c.status) << c.what;
  }
}

TEST_F(RpcHostConnections, RefusesAChunkSizeLineThatDoesNotEnd) {
  RawConnection connection(port);
  ASSERT_TRUE(connection.connected());
  // More than a request may read in all (its head, a body of the limit and
  // as much again in framing). The host may close before taking all of it.
  (void)connection.send_all(
      "POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n" +
      std::string(5 * 1024 * 1024, '0'));
  EXPECT_EQ(status_line(connection.read_reply()), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(connection.read_to_end(), "");
}

TEST_F(RpcHostConnections, RefusesADeclaredLengthOverTheLimitBeforeTheBody) {
  struct Case {
    const char* what;
    const char* content_type;
    std::string length;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"one byte over", "application/json", std::to_string(kBodyLimit + 1), "HTTP/1.1 413 Payload Too Large"},
      {"past 64 bits", "application/json", "99999999999999999999999", "HTTP/1.1 413 Payload Too Large"},
      // The content type is settled first.
      {"one byte over, not JSON", "text/plain", std::to_string(kBodyLimit + 1), "HTTP/1.1 415 Unsupported Media Type"},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    // The body is never sent: the host answers from the head.
    ASSERT_TRUE(connection.send_all(std::string("POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: ") +
                                    c.content_type + "\r\nContent-Length: " + c.length + "\r\n\r\n"));
    EXPECT_EQ(status_line(connection.read_reply()), c.status) << c.what;
    EXPECT_EQ(connection.read_to_end(), "") << c.what;
  }
}

TEST_F(RpcHostConnections, ARefusalClosesTheConnectionOnceTheClientHasItsReply) {
  const std::string next_call =
      raw_post(R"({"tool":"list_projects"})", "Authorization: Bearer " + local_token + "\r\n");
  struct Case {
    const char* what;
    std::string extra_fields;
    std::string body;
  };
  const std::vector<Case> cases = {
      // The interim reply comes first; what the client sends as the body
      // (here a whole call) is not read as a request.
      {"after a 100 Continue", "Expect: 100-continue\r\n", next_call},
      // The client is still sending when it is refused: the host takes the
      // rest before it closes, rather than resetting the connection.
      {"asked for by the client", "Connection: close\r\n", std::string(kBodyLimit, 'x')},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    connection.limit_send_buffer(64 * 1024);
    EXPECT_TRUE(connection.send_all("POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n" +
                                    c.extra_fields + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" +
                                    c.body))
        << c.what;
    EXPECT_EQ(status_line(final_reply(connection)), "HTTP/1.1 415 Unsupported Media Type") << c.what;
    EXPECT_EQ(connection.read_to_end(), "") << c.what;
  }
}

TEST_F(RpcHostConnections, ServesSixtyFourConnectionsAtOnceOnThreadsThatEndWithThem) {
  constexpr std::size_t kServed = 64;
  constexpr std::size_t kOver = 36;
  const std::size_t before = thread_count();
  std::size_t most_threads = before;
  std::vector<RawConnection> stalled;
  for (std::size_t i = 0; i < kServed + kOver; ++i) {
    RawConnection& connection = stalled.emplace_back(port);
    ASSERT_TRUE(connection.connected());
    // The host may have refused it already.
    (void)connection.send_all("POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Stalled: ");
    most_threads = std::max(most_threads, thread_count());
  }
  // Each connection over the limit takes the place of the one that has
  // waited longest (or is refused); the others wait for the rest of their
  // heads, each kept alive by a byte well within the host's read timeout.
  auto refused = [&] {
    return static_cast<std::size_t>(
        std::ranges::count_if(stalled, [](const RawConnection& c) { return c.answered(); }));
  };
  for (int round = 0; round < 300; ++round) {
    for (const RawConnection& connection : stalled) (void)connection.send_all("a");
    most_threads = std::max(most_threads, thread_count());
    if (refused() >= kOver && most_threads >= before + kServed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(refused(), kOver);
  // Each connection served has a thread of its own. A connection over the
  // limit takes the place of the one that has waited longest, whose thread
  // ends a moment later (longer on a loaded machine), so the bound is checked
  // once those have ended, with every served connection still open.
  EXPECT_GE(most_threads, before + kServed / 2);
  EXPECT_TRUE(eventually([&] { return thread_count() <= before + kServed + 4; }))
      << before << " then " << thread_count();
  stalled.clear();
  EXPECT_TRUE(eventually([&] { return thread_count() <= before + 2; })) << before << " then " << thread_count();
  EXPECT_EQ(data("list_projects"), ojson::array());
}

TEST_F(RpcHostConnections, ValidCallsSucceedWhileSixtyFourStalledHeadsAreHeldAndRenewed) {
  constexpr std::size_t kHeld = 64;
  constexpr int kCalls = 20;
  // Each held connection sends its request line and a Host field, then
  // nothing; one that is cut is opened again at once.
  auto hold_one = [this] {
    auto connection = std::make_unique<RawConnection>(port);
    (void)connection->send_all("POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    return connection;
  };
  // Renews the held connections the host has cut.
  auto renew = [&](std::vector<std::unique_ptr<RawConnection>>& connections) {
    for (auto& connection : connections)
      if (connection->answered()) connection = hold_one();
  };
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < kHeld; ++i) held.push_back(hold_one());
  // A connection the host still counts besides these (one that has just
  // closed and whose slot is not free yet, or another program's) makes it
  // cut one of them at the limit; that one is opened again while the test
  // waits for all of them to be held.
  ASSERT_TRUE(eventually([&] {
    renew(held);
    return accepted_sockets(port).size() >= kHeld;
  }));
  std::atomic<bool> done{false};
  std::thread renewer([&] {
    while (!done.load()) {
      renew(held);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const std::string call = raw_post(R"({"tool":"list_projects"})", "Authorization: Bearer " + local_token + "\r\n");
  int answered = 0;
  for (int i = 0; i < kCalls; ++i) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send_all(call));
    const std::string reply = connection.read_reply();
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << "call " << i;
    if (reply.ends_with("\r\n\r\n{\"ok\":true,\"data\":[]}")) ++answered;
  }
  done.store(true);
  renewer.join();
  EXPECT_EQ(answered, kCalls);
}

// The process's resident memory in bytes: "VmRSS" now, "VmHWM" at its peak.
std::size_t resident_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoul(line.substr(field.size() + 1)) * 1024;
  return 0;
}

TEST_F(RpcHostConnections, SixtyFourBodiesWithoutATokenAtOnceCostLittleMemoryAndGiveItBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer holds freed memory in its quarantine";
#endif
  constexpr std::size_t kSenders = 64;
  constexpr std::size_t kMiB = 1024 * 1024;
  // Parsed, such a body would cost about fifteen times its size.
  std::string body = "[{}";
  while (body.size() + 4 <= kBodyLimit) body += ",{}";
  body += "]";
  const std::string request = raw_post(body);
  const std::size_t before = resident_bytes("VmRSS");
  // Writing 5 starts the peak afresh from what is resident now.
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  ASSERT_LE(resident_bytes("VmHWM"), before + 16 * kMiB);

  std::atomic<std::size_t> refused{0};
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < kSenders; ++i)
    senders.emplace_back([&] {
      RawConnection connection(port);
      if (connection.send_all(request) && status_line(connection.read_reply()) == "HTTP/1.1 401 Unauthorized")
        ++refused;
    });
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(refused.load(), kSenders);
  const std::size_t peak = resident_bytes("VmHWM") - before;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::size_t after = resident_bytes("VmRSS");
  const std::size_t kept = after > before ? after - before : 0;
  EXPECT_LT(peak, 600 * kMiB);
  EXPECT_LT(kept, 450 * kMiB);
  std::printf("64 bodies of 2 MiB without a token: resident memory grew by %zu MiB at the peak, %zu MiB kept\n",
              peak / kMiB, kept / kMiB);
}

TEST_F(RpcHostConnections, StopsWhileAClientTricklesItsHead) {
  auto other = std::make_unique<TestApp>();
  const std::optional<PublishedEndpoint> endpoint = wait_for_endpoint(*other);
  ASSERT_TRUE(endpoint);
  RawConnection connection(endpoint->port);
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.send_all("POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  // A byte at a time, each well within the read timeout, until the host
  // lets go of the connection.
  std::atomic<bool> done{false};
  std::thread trickler([&] {
    while (!done.load() && connection.send_all("a")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  const bool served = eventually([&] { return accepted_socket(endpoint->port, connection.local_port()).has_value(); });
  // Returns once the host has stopped, which waits for the connection.
  other.reset();
  done.store(true);
  trickler.join();
  EXPECT_TRUE(served);
}

TEST(ConnectionThreads, ATaskThatThrowsEndsOnlyItsConnection) {
  rpc::ConnectionThreads threads(1);
  threads.enqueue([] { throw std::runtime_error("the connection failed"); });
  // Its place is given back: shutdown() waits for no one, and the next
  // connection is served on a thread of its own.
  threads.shutdown();
  std::thread::id served_on;
  bool refused = true;
  threads.enqueue([&] {
    served_on = std::this_thread::get_id();
    refused = threads.refusing_on_this_thread();
  });
  threads.shutdown();
  EXPECT_NE(served_on, std::thread::id());
  EXPECT_NE(served_on, std::this_thread::get_id());
  EXPECT_FALSE(refused);
}

TEST(WaitingConnections, LetsGoTheLongestWaitingConnectionAndNeverABusyOne) {
  // Socket pairs stand for the connections: [0] is the host's end.
  struct Pair {
    int ends[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~Pair() {
      ::close(ends[0]);
      ::close(ends[1]);
    }
  };
  Pair busy_pair, oldest_pair, idle_pair;
  rpc::WaitingConnections connections;
  rpc::WaitingConnections::Entry busy(connections, busy_pair.ends[0]);
  rpc::WaitingConnections::Entry oldest(connections, oldest_pair.ends[0]);
  rpc::WaitingConnections::Entry idle(connections, idle_pair.ends[0]);
  // The busy one has never waited (a call at work); the oldest wait has
  // bytes that arrived and are not read yet.
  oldest.begin_wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  idle.begin_wait();
  ASSERT_EQ(::send(oldest_pair.ends[1], "P", 1, 0), 1);

  auto at_end = [](int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  };
  // The idle one goes first, then the one with bytes, then none.
  ASSERT_TRUE(connections.let_go_longest_waiting());
  EXPECT_FALSE(idle.end_wait());
  EXPECT_TRUE(at_end(idle_pair.ends[1]));
  ASSERT_TRUE(connections.let_go_longest_waiting());
  EXPECT_FALSE(oldest.end_wait());
  EXPECT_FALSE(connections.let_go_longest_waiting());
  EXPECT_TRUE(busy.end_wait());
  // A connection let go stays let go when it waits again.
  idle.begin_wait();
  EXPECT_FALSE(idle.end_wait());
}

}  // namespace
}  // namespace quarnelle::testing
