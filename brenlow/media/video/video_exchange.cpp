/*
 * Sends one request and sorts the outcome into a transport error, a refused status with a masked
 * body, or a 2xx answer with its body or read failure.
 */
#include "brenlow/media/video/video_exchange.h"

#include <fmt/format.h>

#include "brenlow/protocol/text.h"

namespace quarnelle::brenlow::video_detail {

std::expected<Exchanged, HttpError> exchange(const HttpClient& client, const VendorEndpoint& endpoint,
                                             std::string method, std::string url, std::optional<std::string> json,
                                             bool dashscope_async, const MediaCallControl& control) {
  HttpRequest request(std::move(method), std::move(url));
  request.header("Authorization", fmt::format("Bearer {}", endpoint.api_key));
  if (dashscope_async) request.header("X-DashScope-Async", "enable");
  if (json) request.json_body(std::move(*json));
  // Checked before sending, so a call already given up costs no request.
  if (control.aborted()) return std::unexpected(HttpError{HttpErrorKind::Aborted, "aborted", {}});
  auto response = send_media_request(client, std::move(request), control);
  if (!response) return std::unexpected(std::move(response.error()));
  Exchanged out;
  out.status = response->status();
  auto body = read_media_body(*response, control);
  // Giving up during the read outranks the status, even for an answer outside 2xx.
  if (!body && body.error().aborted) return std::unexpected(HttpError{HttpErrorKind::Aborted, "aborted", {}});
  if (!out.ok()) {
    out.body = response->redact_credentials(to_valid_utf8(body ? *body : std::string()));
  } else if (body) {
    out.body = std::move(*body);
  } else {
    // Still returned as a value: callers must look at read_failure before they parse the body.
    out.read_failure = body.error().text;
  }
  return out;
}

}  // namespace quarnelle::brenlow::video_detail
