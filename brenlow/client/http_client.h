#pragma once
// The brenlow HTTP client: one libcurl easy handle per request, driven by a
// private multi handle so that callers pull the body piece by piece.
//
// Contract:
// - `HttpClient::send` returns once the head of the final response (after
//   redirects) has arrived, or with an `HttpError`. The body is then read with
//   `HttpResponse::next_chunk` or `read_text`; dropping the response closes the
//   connection.
// - Time-outs: connect (setting up the connection), read (longest wait for the
//   next piece of the response, head or body) and total (from sending to the end
//   of the body). Each one is optional; absent means no limit.
// - Safety: only http and https are used, for the request and every redirect;
//   a redirect from https to http is refused; credential headers
//   (authorization, x-api-key, cookie, proxy-authorization and the like) are
//   dropped on any redirect that changes scheme, host or port
//   (`judge_redirect`); a header value holding a control character other than
//   TAB makes the request fail before anything is sent; a response body
//   longer than `max_body_bytes` fails with a Body error once the bytes up to
//   the limit have been handed out; `HttpResponse::redact_credentials` takes
//   the request's credentials out of a vendor text before it is shown or
//   logged.
// - Thread-safety: an `HttpClient` is an immutable value and may be shared by
//   any number of threads; an `HttpResponse` belongs to one thread at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnelle::brenlow {

// Category of a failed HTTP call; decides the Chinese label of
// `describe_transport_error` and whether the failure counts as a time-out.
enum class HttpErrorKind {
  Builder,   // the request could not be built (bad URL, refused header value, scheme)
  Timeout,   // a connect, read or total time-out
  Connect,   // connection, DNS or TLS set-up failed
  Request,   // sending the request failed
  Body,      // reading or writing a body failed (also a connection cut mid-body)
  Decode,    // the response could not be decoded (content encoding)
  Redirect,  // too many redirects, or a redirect to a refused scheme
  Aborted,   // the caller's abort check asked to give the call up
  Other,
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  // The client's own description of the failure (libcurl's wording).
  std::string description;
  // Underlying causes, outermost first (libcurl's detailed error text).
  std::vector<std::string> causes;

  bool is_timeout() const { return kind == HttpErrorKind::Timeout; }
  bool is_connect() const { return kind == HttpErrorKind::Connect; }
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// True when `value` holds a byte that may not appear in a header value:
// 0x00–0x08, 0x0A–0x1F or 0x7F (TAB is allowed).
bool header_value_has_control_bytes(std::string_view value);

// A request under construction. A refused header value marks it failed; sending
// a failed request returns a Builder error without any network traffic.
class HttpRequest {
 public:
  HttpRequest(std::string method, std::string url);

  // Adds a header. A value with control bytes marks the request failed.
  HttpRequest& header(std::string name, std::string value);
  // Sets the body and its content type.
  HttpRequest& json_body(std::string body);
  HttpRequest& body(std::string body);
  // Marks the request failed with a description; the first mark wins.
  void mark_failed(std::string description);

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::vector<HttpHeader>& headers() const { return headers_; }
  const std::string& body_text() const { return body_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  friend class HttpClient;
  std::string method_;
  std::string url_;
  std::vector<HttpHeader> headers_;
  std::string body_;
  std::optional<std::string> failure_;
};

struct HttpClientOptions {
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> read_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  // Proxy URL handed to libcurl; empty uses libcurl's environment rules.
  std::string proxy;
  int max_redirects = 10;
  // Longest response body read; a longer one fails with a Body error.
  std::uint64_t max_body_bytes = std::uint64_t{256} << 20;
  // A caller's own rule for the address of every redirect (absolute, as it
  // will be requested), asked after `judge_redirect`; false refuses the
  // redirect with a Redirect error. Empty: `judge_redirect` alone. Called on
  // the sending thread, so it must be safe to call from any thread.
  std::function<bool(std::string_view url)> redirect_check = {};
};

// How a redirect from `from` to `to` (absolute URLs) is followed.
enum class RedirectRule {
  Refuse,                    // not http/https, or https to http
  Follow,                    // same scheme, host and port: credentials kept
  FollowWithoutCredentials,  // scheme, host or port changed
};
RedirectRule judge_redirect(std::string_view from, std::string_view to);

class Transfer;

// One wait for the body of a response: a piece of it, its end, or nothing
// within the time allowed.
struct BodyPiece {
  enum class Kind { Data, End, NotYet };
  Kind kind = Kind::NotYet;
  std::string data;
};

// Asked while a call waits on the network (at least every 100 ms); true gives
// the call up with an `HttpErrorKind::Aborted` error.
using AbortCheck = std::function<bool()>;

// The head of a response and its unread body.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const { return status_; }
  // URL of the response after redirects.
  const std::string& final_url() const { return final_url_; }
  // First value of a response header (name compared without case), or empty.
  std::string header(std::string_view name) const;

  // The next piece of the body; none at its end.
  std::expected<std::optional<std::string>, HttpError> next_chunk();
  // The rest of the body as one text.
  std::expected<std::string, HttpError> read_text();
  // Waits at most `limit` for the next piece of the body.
  std::expected<BodyPiece, HttpError> next_chunk_for(std::chrono::milliseconds limit);

  // `vendor_text` (a body or message of this response, about to be shown or
  // logged) with every credential the request carried replaced by "***".
  std::string redact_credentials(std::string vendor_text) const;

 private:
  friend class HttpClient;
  HttpResponse(std::unique_ptr<Transfer> transfer, std::uint16_t status, std::string final_url,
               std::vector<HttpHeader> headers);
  std::unique_ptr<Transfer> transfer_;
  std::uint16_t status_ = 0;
  std::string final_url_;
  std::vector<HttpHeader> headers_;
  // The request's credential values (whole header values and the token after
  // a scheme word such as "Bearer"), longest first.
  std::vector<std::string> credentials_;
};

// `text` with every occurrence of each secret replaced by "***" (secrets
// shorter than four bytes are left alone: they would mask ordinary words).
std::string mask_secrets(std::string text, const std::vector<std::string>& secrets);

class HttpClient {
 public:
  HttpClient() = default;
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  const HttpClientOptions& options() const { return options_; }

  // Sends the request and waits for the head of the final response.
  std::expected<HttpResponse, HttpError> send(HttpRequest request) const;
  // The same, giving the call up (also between redirects) as soon as `abort`
  // answers true.
  std::expected<HttpResponse, HttpError> send(HttpRequest request, const AbortCheck& abort) const;

 private:
  HttpClientOptions options_;
};

// A caller-supplied source of pre-configured client options (proxy and the
// like); the builders below set their time-outs on top of what it returns.
using ClientBuilderFactory = std::function<std::expected<HttpClientOptions, HttpError>()>;

}  // namespace quarnelle::brenlow
