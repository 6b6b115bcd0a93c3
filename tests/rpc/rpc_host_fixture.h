#pragma once
// A headless app whose RPC host is up, and a raw HTTP client for it: the
// endpoint file read as quarnelle-mcp reads it, and calls with any token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/work_fixture.h"

namespace quarnelle::testing {

// A raw TCP connection to the host, for what an HTTP client library would not
// send (stalled or oversized requests) and for replies read byte by byte.
// Closed with the object. Reads give up after two minutes, so a host that
// never answers fails the test instead of hanging it.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;
  ~RawConnection();

  bool connected() const { return fd_ >= 0; }
  // The local port of this end.
  std::uint16_t local_port() const;
  bool send_all(std::string_view bytes) const;
  // A small send buffer, so that a large send completes only as the host
  // takes it (else the system may queue megabytes on this side).
  void limit_send_buffer(int bytes) const;
  // One reply: the head and a body of its Content-Length; what came before
  // the host closed the connection when it closes first.
  std::string read_reply() const;
  // Everything until the host closes the connection; none when it resets it
  // instead of closing it.
  std::optional<std::string> read_to_end() const;
  // The host has sent something or closed the connection: a read would not
  // wait.
  bool answered() const;

 private:
  int fd_ = -1;
};

// A POST of `body` to the route with the given extra header lines (each
// ending in CRLF), as it goes on the wire.
std::string raw_post(std::string_view body, std::string_view extra_headers = "");

struct HttpAnswer {
  int status = 0;
  std::string body;
  ojson json() const { return ojson::parse(body); }
};

// Where an app's RPC host listens and its local token, once the host has
// published its endpoint file; none when it does not within seconds.
struct PublishedEndpoint {
  std::string url;
  std::uint16_t port = 0;
  std::string local_token;
};
std::optional<PublishedEndpoint> wait_for_endpoint(const TestApp& app);

class RpcHostTest : public WorkTest {
 protected:
  RpcHostTest() : RpcHostTest(SetupOptions{}) {}
  // A set-up with its own options (quicker video polls).
  explicit RpcHostTest(SetupOptions options);

  // POST with the given headers and raw body.
  HttpAnswer post_raw(const std::string& body, const std::optional<std::string>& authorization,
                      const std::optional<std::string>& content_type = "application/json",
                      const std::string& path = "/mcp-rpc") const;
  // A call of `tool` with `args` (left out when null) under `token` (the
  // local token when none).
  HttpAnswer call_tool(std::string_view tool, const ojson& args = nullptr,
                       const std::optional<std::string>& token = std::nullopt) const;
  // The reply's data; fails the test unless the call succeeded.
  ojson data(std::string_view tool, const ojson& args = nullptr,
             const std::optional<std::string>& token = std::nullopt) const;

  // A stored token made through the command; its text.
  std::string new_token(std::string_view name, bool read_only = false, const ojson& project_ids = nullptr) const;

  // The newest audit row.
  ojson last_audit() const;

  std::string url;
  std::string local_token;
  std::uint16_t port = 0;
};

}  // namespace quarnelle::testing
