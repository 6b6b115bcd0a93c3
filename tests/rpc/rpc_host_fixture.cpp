/*
 * Connects tests to the RPC host that runs inside the app under test. The fixture's constructor
 * waits for the published endpoint and keeps its port and token, which the later HTTP calls use.
 * Tool calls pass through one JSON layer and one posting function that retries until the host
 * listens, while token and audit helpers go through the app's commands instead. A separate socket
 * class owns its descriptor and exchanges plain bytes where a test needs control over the wire.
 */
#include "rpc/rpc_host_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "services/mcp/rpc_endpoint.h"

namespace quarnelle::testing {

namespace {

// Parses without exceptions: a missing or half-written file gives a discarded value, which the
// caller rejects with is_object() and tries again.
ojson read_endpoint_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return ojson::parse(text.str(), nullptr, false);
}

}  // namespace

// A failure at any step leaves the descriptor at -1, so tests must ask connected() before using
// the object.
RawConnection::RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (fd_ < 0) return;
  timeval patience{120, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Leaves -1 in the source, so its destructor does not close the descriptor a second time.
RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t RawConnection::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

bool RawConnection::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop: if 4 of 10 are taken, 6 remain.
    // MSG_NOSIGNAL turns a connection closed by the host into an error return; without it SIGPIPE
    // would end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawConnection::limit_send_buffer(int bytes) const {
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
}

std::string RawConnection::read_reply() const {
  std::string reply;
  // Stays npos while the head is being read, then holds the full size of the reply.
  std::size_t whole = std::string::npos;
  char chunk[4096];
  // One byte at a time: a second reply on the connection stays unread.
  while (reply.size() != whole) {
    const ssize_t got = ::recv(fd_, chunk, whole == std::string::npos ? 1 : std::min(sizeof(chunk), whole - reply.size()), 0);
    if (got <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(got));
    if (whole == std::string::npos && reply.ends_with("\r\n\r\n")) {
      // The 16 skips "Content-Length: ", and stoul stops at the line end. A head of 80 bytes with
      // a length of 25 makes the whole 105. Without the field the reply ends with its head.
      const std::size_t field = reply.find("Content-Length: ");
      const std::size_t length = field == std::string::npos ? 0 : std::stoul(reply.substr(field + 16));
      whole = reply.size() + length;
    }
  }
  return reply;
}

std::optional<std::string> RawConnection::read_to_end() const {
  std::string everything;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, sizeof(chunk), 0);
    // A receive timeout ends here too, so an empty result does not by itself prove a reset.
    if (got < 0) return std::nullopt;
    if (got == 0) return everything;
    everything.append(chunk, static_cast<std::size_t>(got));
  }
}

bool RawConnection::answered() const {
  pollfd entry{fd_, POLLIN, 0};
  // The zero timeout makes this a look at the present state, not a wait.
  return ::poll(&entry, 1, 0) > 0;
}

std::string raw_post(std::string_view body, std::string_view extra_headers) {
  return "POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

std::optional<PublishedEndpoint> wait_for_endpoint(const TestApp& app) {
  // The host starts as a background task: wait until it has published its
  // endpoint (the file is written after the slot is set).
  const auto file = app.data_dir() / "mcp-rpc.json";
  // Up to 2000 tries with 5 ms between them, about ten seconds. The file counts only when its url
  // matches the slot's, so old or partial content is not taken for the current endpoint.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    auto endpoint = mcp::rpc_endpoint_slot(*app.handle())->get();
    if (endpoint) {
      ojson content = read_endpoint_file(file);
      if (content.is_object() && content.value("url", "") == endpoint->url)
        return PublishedEndpoint{endpoint->url, endpoint->port, content["token"].get<std::string>()};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

RpcHostTest::RpcHostTest(SetupOptions options) : WorkTest(std::move(options)) {
  std::optional<PublishedEndpoint> endpoint = wait_for_endpoint(app);
  if (!endpoint) {
    // ASSERT cannot be used in a constructor, so the failure is recorded by hand and the port
    // stays 0.
    ADD_FAILURE() << "the RPC host did not publish its endpoint";
    return;
  }
  // The route is served once listen() runs; a refused connection is retried
  // by the first call.
  url = endpoint->url;
  port = endpoint->port;
  local_token = endpoint->local_token;
}

HttpAnswer RpcHostTest::post_raw(const std::string& body, const std::optional<std::string>& authorization,
                                 const std::optional<std::string>& content_type, const std::string& path) const {
  httplib::Headers headers;
  if (authorization) headers.emplace("Authorization", *authorization);
  // Only a call without any HTTP answer is repeated, up to 200 times with 10 ms between. An error
  // status is an answer and is returned at once.
  for (int attempt = 0; attempt < 200; ++attempt) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    // An empty content type sends no Content-Type header.
    auto result = client.Post(path.c_str(), headers, body, content_type.value_or(""));
    if (result) return HttpAnswer{result->status, result->body};
    // Only before the server has begun to listen.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no answer from the RPC host";
  return {};
}

HttpAnswer RpcHostTest::call_tool(std::string_view tool, const ojson& args,
                                  const std::optional<std::string>& token) const {
  ojson body = {{"tool", tool}};
  // Null leaves the member out, which is a different request from sending an empty object.
  if (!args.is_null()) body["args"] = args;
  return post_raw(body.dump(), "Bearer " + token.value_or(local_token));
}

ojson RpcHostTest::data(std::string_view tool, const ojson& args, const std::optional<std::string>& token) const {
  HttpAnswer answer = call_tool(tool, args, token);
  EXPECT_EQ(answer.status, 200) << answer.body;
  ojson reply = ojson::parse(answer.body, nullptr, false);
  EXPECT_EQ(reply.value("ok", false), true) << tool << ": " << answer.body;
  // A reply without a data member comes back as null JSON. The checks above record a failure but
  // do not stop the test.
  return reply.is_object() && reply.contains("data") ? reply["data"] : ojson();
}

std::string RpcHostTest::new_token(std::string_view name, bool read_only, const ojson& project_ids) const {
  ojson args = {{"name", name}, {"readOnly", read_only}};
  // Null sends no project list at all, which keeps it distinct from an empty one.
  if (!project_ids.is_null()) args["projectIds"] = project_ids;
  return ok("create_mcp_token", args)["token"].get<std::string>();
}

ojson RpcHostTest::last_audit() const {
  ojson rows = ok("list_mcp_audit", {{"limit", 1}});
  return rows.empty() ? ojson() : rows[0];
}

}  // namespace quarnelle::testing
