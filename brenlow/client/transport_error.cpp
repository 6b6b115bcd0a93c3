/*
 * Words failed HTTP calls for the user and builds clients whose fixed time-outs override those of
 * a caller's factory. describe_transport_error joins a label, the error's description and the
 * chain from error_chain_text; build_with returns that same text when the factory itself fails.
 * The endpoint and long builders go through build_with, while the chat builder takes no factory
 * and has no error to return.
 */
#include "brenlow/client/transport_error.h"

#include <fmt/format.h>

namespace quarnelle::brenlow {
namespace {

using std::chrono::seconds;

// Time-out and connection failure are tested before the kind, so an error that is both reads as a
// time-out.
const char* transport_label(const HttpError& error) {
  if (error.is_timeout()) return "超时";
  if (error.is_connect()) return "连接失败(端点不可达/DNS/TLS)";
  switch (error.kind) {
    case HttpErrorKind::Request: return "请求发送失败";
    case HttpErrorKind::Body: return "请求/响应体错误";
    case HttpErrorKind::Decode: return "响应解码失败";
    case HttpErrorKind::Redirect: return "重定向过多";
    default: return "网络错误";
  }
}

std::expected<HttpClient, std::string> build_with(const std::optional<ClientBuilderFactory>& factory,
                                                  HttpClientOptions timeouts) {
  HttpClientOptions options;
  // Two tests, because the optional may be absent or may hold an empty factory; either way the
  // default options are the starting point.
  if (factory && *factory) {
    auto built = (*factory)();
    if (!built) return std::unexpected(describe_transport_error(built.error()));
    options = std::move(*built);
  }
  // The builder's own time-outs go on top; what it does not set stays as the
  // factory configured it.
  if (timeouts.connect_timeout) options.connect_timeout = timeouts.connect_timeout;
  if (timeouts.read_timeout) options.read_timeout = timeouts.read_timeout;
  if (timeouts.total_timeout) options.total_timeout = timeouts.total_timeout;
  return HttpClient(std::move(options));
}

}  // namespace

std::string error_chain_text(const HttpError& error) {
  std::string joined;
  const std::string* previous = nullptr;
  std::size_t levels = 0;
  for (const auto& cause : error.causes) {
    // Counted before the duplicate test, so a skipped repeat still uses up one of the eight
    // levels. Causes A, A, B give "A → B" and use three.
    if (levels++ >= 8) break;
    if (previous && *previous == cause) continue;
    if (!joined.empty()) joined += " → ";
    joined += cause;
    previous = &cause;
  }
  return joined;
}

std::string describe_transport_error(const HttpError& error) {
  std::string chain = error_chain_text(error);
  if (chain.empty()) return fmt::format("{}: {}", transport_label(error), error.description);
  return fmt::format("{}: {} —— 底层原因: {}", transport_label(error), error.description, chain);
}

std::expected<HttpClient, std::string> build_endpoint_http_client(
    const std::optional<ClientBuilderFactory>& factory) {
  HttpClientOptions timeouts;
  timeouts.connect_timeout = seconds(15);
  timeouts.total_timeout = seconds(240);
  return build_with(factory, timeouts);
}

std::expected<HttpClient, std::string> build_long_http_client(
    const std::optional<ClientBuilderFactory>& factory) {
  HttpClientOptions timeouts;
  timeouts.connect_timeout = seconds(15);
  timeouts.read_timeout = seconds(360);
  return build_with(factory, timeouts);
}

HttpClient build_chat_http_client() {
  HttpClientOptions options;
  options.connect_timeout = seconds(15);
  options.read_timeout = seconds(240);
  return HttpClient(std::move(options));
}

}  // namespace quarnelle::brenlow
