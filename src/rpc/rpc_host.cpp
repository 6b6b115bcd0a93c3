#include "rpc/rpc_host.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "rpc/endpoint_file.h"
#include "rpc/request_handler.h"
#include "rpc/rpc_http_server.h"
#include "services/mcp/mcp_tokens.h"
#include "services/mcp/rpc_endpoint.h"
#include "shared/logging.h"

namespace quarnelle::rpc {

namespace {

constexpr const char* kLogTarget = "quarnelle_lib::services::mcp_host";
constexpr const char* kRoute = "/mcp-rpc";
constexpr int kListenBacklog = 128;
// Keep-alive connections from quarnelle-mcp carry many calls each.
constexpr std::size_t kKeepAliveMaxCount = 1000;

// A request head (request line and header fields) beyond 16 KiB or 100
// fields is refused before any of it is parsed: quarnelle-mcp sends a handful
// of short fields. Beside the head and a body within its limit, a request may
// read as much again in chunk framing before it is refused; a client gets 30 s
// for its head and 60 s for its body, however slowly its bytes trickle in.
constexpr RequestLimits kRequestLimits{
    .head_bytes = 16 * 1024,
    .head_fields = 100,
    .total_bytes = 16 * 1024 + 2 * kRpcBodyLimit,
    .head_time = std::chrono::seconds(30),
    .body_time = std::chrono::seconds(60),
};
// Connections served at once; one more takes the place of the one that has
// waited longest for its client, or is answered 503 and closed.
// quarnelle-mcp keeps one connection per AI-client process.
constexpr std::size_t kMaxConnections = 64;

// The body as it arrives, cut off once it passes the limit: a chunked body
// carries no length to check beforehand. When it cannot be read whole, the
// HTTP layer's refusal.
std::expected<std::string, RpcHttpReply> read_body_within_limit(const httplib::ContentReader& read_content,
                                                                const httplib::Response& response) {
  std::string body;
  bool over_limit = false;
  const bool whole = read_content([&](const char* data, std::size_t size) {
    if (size > kRpcBodyLimit - body.size()) {
      over_limit = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  // A declared length over the limit is refused before the body is read.
  if (!whole) return std::unexpected(unread_body_reply(over_limit || response.status == 413));
  return body;
}

// A refusal that leaves the body unread ends the connection: what follows on
// it is no request.
void refuse(httplib::Response& response, int status) {
  response.status = status;
  response.set_header("Connection", "close");
}

// The Content-Length read as the library reads it (a number at the start of
// the value); a chunked body makes the library ignore it.
bool declares_body_over_limit(const httplib::Request& request) {
  if (!request.has_header("Content-Length") ||
      ::strcasecmp(request.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0)
    return false;
  return std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > kRpcBodyLimit;
}

std::optional<std::string> header_of(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

void log_start_failure(const std::string& why) {
  module_logger(kLogTarget)->warn("MCP 本地 RPC 端点启动失败（外置 AI 客户端将连不上，不影响 App 本身）: {}", why);
}

}  // namespace

void start_rpc_host(std::shared_ptr<AppHandle> handle, AppState& state) {
  auto token = mcp::make_token_text();
  if (!token) return log_start_failure(display_app_error(token.error()));
  const std::string local_token = std::move(*token);

  RpcHttpServer server(kRequestLimits, kMaxConnections);
  int listen_fd = -1;
  server.set_socket_options([&listen_fd](int fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // A restarted program or a child must not keep the port open.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    listen_fd = fd;
  });
  Runtime& runtime = handle->runtime();
  server.set_payload_max_length(kRpcBodyLimit);
  server.set_keep_alive_max_count(kKeepAliveMaxCount);

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return log_start_failure(fmt::format("绑定 127.0.0.1 失败: {}", std::strerror(errno)));
  // The server listens with a small backlog; a second listen() on the bound
  // socket only raises it.
  if (listen_fd >= 0) ::listen(listen_fd, kListenBacklog);

  const std::string url = fmt::format("http://127.0.0.1:{}{}", port, kRoute);
  mcp::rpc_endpoint_slot(*handle)->set(mcp::RpcEndpoint{url, static_cast<std::uint16_t>(port)});

  const std::filesystem::path& data_dir = handle->data_dir();
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return log_start_failure(error.message());
  const auto endpoint_file = data_dir / kEndpointFileName;
  if (auto written = write_endpoint_file(endpoint_file, url, local_token); !written)
    return log_start_failure(written.error().text);
  module_logger(kLogTarget)->info("MCP 本地 RPC 端点：{}（凭据写入 {}）", url, endpoint_file.string());

  // Route, method, content type and a declared length over the limit are
  // settled from the headers, before the body is read (whose limit also
  // answers 413 as it arrives).
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.path != kRoute) {
      refuse(response, 404);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method != "POST") {
      refuse(response, 405);
      response.set_header("Allow", "POST");
      return httplib::Server::HandlerResponse::Handled;
    }
    auto content_type = header_of(request, "Content-Type");
    if (!content_type || !is_json_content_type(*content_type)) {
      refuse(response, 415);
      response.set_content("Expected request with `Content-Type: application/json`", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (declares_body_over_limit(request)) {
      const RpcHttpReply reply = unread_body_reply(true);
      refuse(response, reply.status);
      response.set_content(reply.body, reply.content_type);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Post(
      kRoute, [&state, handle, &local_token, &server](const httplib::Request& request, httplib::Response& response,
                                                      const httplib::ContentReader& read_content) {
        auto body = read_body_within_limit(read_content, response);
        RpcHttpReply reply;
        if (body) {
          // quarnelle-mcp gives a call up by closing its connection: the call's
          // job is cancelled.
          const auto hang_up = server.watch_client_hang_up();
          reply = handle_rpc_post(state, *handle, local_token, header_of(request, "Content-Type"),
                                  header_of(request, "Authorization"), *body, hang_up ? hang_up->hung_up() : nullptr);
          response.status = reply.status;
        } else {
          reply = std::move(body.error());
          refuse(response, reply.status);
        }
        response.set_content(reply.body, reply.content_type);
      });

  // Stop serving when the runtime stops. listen_after_bind may not have
  // begun yet when the stop comes, so wait for it to run (or be skipped).
  std::atomic<bool> listening{false};
  std::stop_callback stop_serving(runtime.stop_token(), [&] {
    while (listening.load() && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  });
  listening.store(true);
  if (!runtime.stopping()) {
    if (!server.listen_after_bind() && !runtime.stopping())
      log_start_failure(fmt::format("cpp-httplib serve 退出: {}", std::strerror(errno)));
  }
  listening.store(false);
}

}  // namespace quarnelle::rpc
