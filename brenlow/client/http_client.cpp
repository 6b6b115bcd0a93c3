#include "brenlow/client/http_client.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "brenlow/client/curl_library.h"
#include "shared/ascii.h"

namespace quarnelle::brenlow {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Headers that carry credentials and must not follow a redirect to another host.
bool is_credential_header(std::string_view name) {
  static constexpr std::array<std::string_view, 6> names = {
      "authorization", "proxy-authorization", "cookie", "x-api-key", "api-key", "x-goog-api-key"};
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return equals_ignoring_ascii_case(n, name); });
}

HttpErrorKind kind_of_curl_code(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_PROXY: return HttpErrorKind::Connect;
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND: return HttpErrorKind::Request;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpErrorKind::Body;
    case CURLE_BAD_CONTENT_ENCODING: return HttpErrorKind::Decode;
    case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::Redirect;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpErrorKind::Builder;
    default: return HttpErrorKind::Other;
  }
}

HttpError error_of_curl(const CurlLibrary& curl, CURLcode code, const char* detail) {
  HttpError error;
  error.kind = kind_of_curl_code(code);
  error.description = curl.easy_strerror(code);
  std::string detail_text = detail ? std::string(trim_ascii(detail)) : std::string();
  if (!detail_text.empty() && detail_text != error.description) error.causes.push_back(detail_text);
  return error;
}

HttpError make_error(HttpErrorKind kind, std::string description) {
  HttpError error;
  error.kind = kind;
  error.description = std::move(description);
  return error;
}

struct ParsedUrl {
  std::string full;
  std::string scheme;
  std::string host;
  std::string port;
};

// None when the URL does not parse, or libcurl cannot be opened.
std::optional<ParsedUrl> parse_url(const std::string& url, const std::string* base = nullptr) {
  auto library = load_curl();
  if (!library) return std::nullopt;
  const CurlLibrary& curl = **library;
  CURLU* handle = curl.url();
  if (!handle) return std::nullopt;
  std::optional<ParsedUrl> out;
  bool ok = true;
  if (base) ok = curl.url_set(handle, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK;
  if (ok) ok = curl.url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (ok) {
    ParsedUrl parsed;
    auto read_part = [&](CURLUPart part, std::string& target, unsigned flags) {
      char* value = nullptr;
      if (curl.url_get(handle, part, &value, flags) == CURLUE_OK && value) {
        target = value;
        curl.free(value);
      }
    };
    read_part(CURLUPART_URL, parsed.full, 0);
    read_part(CURLUPART_SCHEME, parsed.scheme, 0);
    read_part(CURLUPART_HOST, parsed.host, 0);
    read_part(CURLUPART_PORT, parsed.port, CURLU_DEFAULT_PORT);
    parsed.scheme = ascii_lower(parsed.scheme);
    parsed.host = ascii_lower(parsed.host);
    out = std::move(parsed);
  }
  curl.url_cleanup(handle);
  return out;
}

bool is_allowed_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The values a credential header carries that a vendor might echo: the whole
// value, and the token after a scheme word ("Bearer sk-…" gives "sk-…").
std::vector<std::string> credential_values(const std::vector<HttpHeader>& headers) {
  std::vector<std::string> values;
  for (const HttpHeader& h : headers) {
    if (!is_credential_header(h.name)) continue;
    const std::string_view value = trim_ascii(h.value);
    values.emplace_back(value);
    if (const auto space = value.find(' '); space != std::string_view::npos)
      values.emplace_back(trim_ascii(value.substr(space + 1)));
  }
  // Longest first, so that a token inside a whole value is masked with it.
  std::sort(values.begin(), values.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return values;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
  constexpr std::size_t kShortestMasked = 4;
  constexpr std::string_view kMask = "***";
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortestMasked) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
      text.replace(at, secret.size(), kMask);
  }
  return text;
}

RedirectRule judge_redirect(std::string_view from, std::string_view to) {
  const auto source = parse_url(std::string(from));
  const auto target = parse_url(std::string(to));
  if (!source || !target || !is_allowed_scheme(target->scheme)) return RedirectRule::Refuse;
  // Never from an encrypted connection to a clear one.
  if (source->scheme == "https" && target->scheme == "http") return RedirectRule::Refuse;
  if (source->scheme != target->scheme || source->host != target->host || source->port != target->port)
    return RedirectRule::FollowWithoutCredentials;
  return RedirectRule::Follow;
}

bool header_value_has_control_bytes(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte <= 0x08) || (byte >= 0x0A && byte <= 0x1F) || byte == 0x7F;
  });
}

HttpRequest::HttpRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  if (header_value_has_control_bytes(value) || header_value_has_control_bytes(name) ||
      name.find(':') != std::string::npos) {
    mark_failed(fmt::format("builder error: invalid value for header {}", name));
    return *this;
  }
  headers_.push_back({std::move(name), std::move(value)});
  return *this;
}

HttpRequest& HttpRequest::json_body(std::string body) {
  header("content-type", "application/json");
  body_ = std::move(body);
  return *this;
}

HttpRequest& HttpRequest::body(std::string body) {
  body_ = std::move(body);
  return *this;
}

void HttpRequest::mark_failed(std::string description) {
  if (!failure_) failure_ = std::move(description);
}

// One HTTP exchange on its own easy handle, driven through a private multi
// handle so that the caller decides when to wait for more bytes.
class Transfer {
 public:
  Transfer(const CurlLibrary& curl, const HttpClientOptions& options, const std::string& method, const std::string& url,
           const std::vector<HttpHeader>& headers, const std::string& body, std::optional<Clock::time_point> deadline)
      : curl_(curl), read_timeout_(options.read_timeout), max_body_bytes_(options.max_body_bytes) {
    multi_ = curl_.multi_init();
    easy_ = curl_.easy_init();
    if (!multi_ || !easy_) {
      setup_error_ = make_error(HttpErrorKind::Builder, "builder error: libcurl handle unavailable");
      return;
    }
    error_buffer_[0] = '\0';
    curl_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_.data());
    curl_.easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_.easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (options.connect_timeout)
      curl_.easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                        static_cast<long>(std::max<std::int64_t>(1, options.connect_timeout->count())));
    if (deadline) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      curl_.easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
    }
    if (!options.proxy.empty()) curl_.easy_setopt(easy_, CURLOPT_PROXY, options.proxy.c_str());

    if (method == "GET") {
      curl_.easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
      curl_.easy_setopt(easy_, CURLOPT_POST, 1L);
    } else if (method == "HEAD") {
      curl_.easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
      curl_.easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method != "GET" && method != "HEAD") {
      curl_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_.easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    for (const auto& h : headers) {
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      header_list_ = curl_.slist_append(header_list_, line.c_str());
    }
    // No "Expect: 100-continue" round trip: vendors answer bodies directly.
    header_list_ = curl_.slist_append(header_list_, "Expect:");
    curl_.easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

    curl_.easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_.easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_.multi_add_handle(multi_, easy_);
    last_activity_ = Clock::now();
  }

  ~Transfer() {
    if (multi_ && easy_) curl_.multi_remove_handle(multi_, easy_);
    if (easy_) curl_.easy_cleanup(easy_);
    if (multi_) curl_.multi_cleanup(multi_);
    if (header_list_) curl_.slist_free_all(header_list_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Drives the exchange until the head of a response is complete.
  std::expected<void, HttpError> await_head(const AbortCheck& abort) {
    if (setup_error_) return std::unexpected(*setup_error_);
    while (!head_complete_) {
      if (abort && abort()) return std::unexpected(make_error(HttpErrorKind::Aborted, "request aborted"));
      if (finished_) {
        if (result_ != CURLE_OK) return std::unexpected(error_of_result());
        return std::unexpected(make_error(HttpErrorKind::Body, "connection closed before a response"));
      }
      if (auto step = pump(); !step) return std::unexpected(step.error());
    }
    return {};
  }

  std::expected<std::optional<std::string>, HttpError> next_chunk() {
    while (true) {
      if (!pending_.empty()) {
        std::string out;
        out.swap(pending_);
        return out;
      }
      if (finished_) {
        if (result_ != CURLE_OK) return std::unexpected(error_of_result());
        return std::optional<std::string>();
      }
      if (auto step = pump(); !step) return std::unexpected(step.error());
    }
  }

  std::expected<BodyPiece, HttpError> next_chunk_for(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      if (!pending_.empty()) {
        BodyPiece piece{BodyPiece::Kind::Data, {}};
        piece.data.swap(pending_);
        return piece;
      }
      if (finished_) {
        if (result_ != CURLE_OK) return std::unexpected(error_of_result());
        return BodyPiece{BodyPiece::Kind::End, {}};
      }
      if (Clock::now() >= deadline) return BodyPiece{BodyPiece::Kind::NotYet, {}};
      if (auto step = pump(); !step) return std::unexpected(step.error());
    }
  }

  long status() const { return status_; }
  const std::vector<HttpHeader>& response_headers() const { return response_headers_; }
  std::string response_header(std::string_view name) const {
    for (const auto& h : response_headers_)
      if (equals_ignoring_ascii_case(h.name, name)) return h.value;
    return {};
  }

 private:
  // One round of work: let libcurl move bytes, then wait briefly for sockets.
  std::expected<void, HttpError> pump() {
    int running = 0;
    CURLMcode code = curl_.multi_perform(multi_, &running);
    if (code != CURLM_OK) return std::unexpected(make_error(HttpErrorKind::Other, curl_.multi_strerror(code)));
    int queued = 0;
    while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    if (finished_ || !pending_.empty() || head_complete_wakeup_) {
      head_complete_wakeup_ = false;
      return {};
    }
    int wait_ms = 100;
    if (read_timeout_) {
      auto idle = Clock::now() - last_activity_;
      if (idle >= *read_timeout_) {
        HttpError error = make_error(HttpErrorKind::Timeout, "Timeout was reached");
        error.causes.push_back(fmt::format("no data received for {} ms", read_timeout_->count()));
        return std::unexpected(std::move(error));
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*read_timeout_ - idle);
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 100));
    }
    curl_.multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    return {};
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    self->last_activity_ = Clock::now();
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim (1xx) head is replaced by the next one.
      self->response_headers_.clear();
      auto space = line.find(' ');
      self->status_ = space == std::string_view::npos
                          ? 0
                          : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      return size * count;
    }
    std::string_view trimmed = trim_ascii(line);
    if (trimmed.empty()) {
      if (self->status_ >= 200 || self->status_ == 0) {
        self->head_complete_ = true;
        self->head_complete_wakeup_ = true;
      }
      return size * count;
    }
    auto colon = trimmed.find(':');
    if (colon != std::string_view::npos) {
      self->response_headers_.push_back(
          {std::string(trim_ascii(trimmed.substr(0, colon))), std::string(trim_ascii(trimmed.substr(colon + 1)))});
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    self->last_activity_ = Clock::now();
    const std::size_t allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(size * count, self->max_body_bytes_ - self->body_bytes_));
    self->pending_.append(data, allowed);
    self->body_bytes_ += allowed;
    if (allowed < size * count) {
      // Stops the transfer; the bytes up to the limit are still handed out.
      self->body_too_large_ = true;
      return 0;
    }
    return size * count;
  }

  HttpError error_of_result() const {
    if (body_too_large_)
      return make_error(HttpErrorKind::Body,
                        fmt::format("response body exceeds the limit of {} bytes", max_body_bytes_));
    return error_of_curl(curl_, result_, error_buffer_.data());
  }

  const CurlLibrary& curl_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::array<char, CURL_ERROR_SIZE + 1> error_buffer_{};
  std::optional<std::chrono::milliseconds> read_timeout_;
  std::uint64_t max_body_bytes_;
  std::uint64_t body_bytes_ = 0;
  bool body_too_large_ = false;
  Clock::time_point last_activity_;
  std::optional<HttpError> setup_error_;
  long status_ = 0;
  std::vector<HttpHeader> response_headers_;
  bool head_complete_ = false;
  bool head_complete_wakeup_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::string pending_;
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer, std::uint16_t status, std::string final_url,
                           std::vector<HttpHeader> headers)
    : transfer_(std::move(transfer)), status_(status), final_url_(std::move(final_url)), headers_(std::move(headers)) {}

std::string HttpResponse::redact_credentials(std::string vendor_text) const {
  return mask_secrets(std::move(vendor_text), credentials_);
}

HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (equals_ignoring_ascii_case(h.name, name)) return h.value;
  return {};
}

std::expected<std::optional<std::string>, HttpError> HttpResponse::next_chunk() {
  if (!transfer_) return std::optional<std::string>();
  return transfer_->next_chunk();
}

std::expected<BodyPiece, HttpError> HttpResponse::next_chunk_for(std::chrono::milliseconds limit) {
  if (!transfer_) return BodyPiece{BodyPiece::Kind::End, {}};
  return transfer_->next_chunk_for(limit);
}

std::expected<std::string, HttpError> HttpResponse::read_text() {
  std::string text;
  while (true) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return text;
    text += **chunk;
  }
}

std::expected<HttpResponse, HttpError> HttpClient::send(HttpRequest request) const {
  return send(std::move(request), AbortCheck());
}

std::expected<HttpResponse, HttpError> HttpClient::send(HttpRequest request, const AbortCheck& abort) const {
  if (request.failure_) return std::unexpected(make_error(HttpErrorKind::Builder, *request.failure_));
  auto curl = load_curl();
  if (!curl) return std::unexpected(make_error(HttpErrorKind::Builder, fmt::format("builder error: {}", curl.error())));
  auto parsed = parse_url(request.url_);
  if (!parsed) {
    HttpError error = make_error(HttpErrorKind::Builder, "builder error: invalid URL");
    error.causes.push_back(fmt::format("cannot parse URL \"{}\"", request.url_));
    return std::unexpected(std::move(error));
  }
  if (!is_allowed_scheme(parsed->scheme))
    return std::unexpected(make_error(HttpErrorKind::Builder,
                                      fmt::format("builder error: URL scheme is not allowed: {}", parsed->scheme)));

  std::optional<Clock::time_point> deadline;
  if (options_.total_timeout) deadline = Clock::now() + *options_.total_timeout;

  std::string method = request.method_;
  std::string body = request.body_;
  std::vector<HttpHeader> headers = request.headers_;
  ParsedUrl current = *parsed;
  for (int hop = 0;; ++hop) {
    if (deadline && Clock::now() >= *deadline)
      return std::unexpected(make_error(HttpErrorKind::Timeout, "Timeout was reached"));
    auto transfer = std::make_unique<Transfer>(**curl, options_, method, current.full, headers, body, deadline);
    if (auto head = transfer->await_head(abort); !head) return std::unexpected(head.error());
    long status = transfer->status();
    std::string location = transfer->response_header("location");
    if (!is_redirect_status(status) || location.empty() || options_.max_redirects <= 0) {
      auto response_headers = transfer->response_headers();
      HttpResponse response(std::move(transfer), static_cast<std::uint16_t>(status), current.full,
                            std::move(response_headers));
      response.credentials_ = credential_values(request.headers_);
      return response;
    }
    if (hop >= options_.max_redirects)
      return std::unexpected(
          make_error(HttpErrorKind::Redirect, fmt::format("too many redirects ({})", options_.max_redirects)));
    auto next = parse_url(location, &current.full);
    RedirectRule rule = next ? judge_redirect(current.full, next->full) : RedirectRule::Refuse;
    if (rule != RedirectRule::Refuse && options_.redirect_check && !options_.redirect_check(next->full))
      rule = RedirectRule::Refuse;
    if (rule == RedirectRule::Refuse)
      return std::unexpected(make_error(HttpErrorKind::Redirect, fmt::format("redirect refused: {}", location)));
    if (rule == RedirectRule::FollowWithoutCredentials)
      std::erase_if(headers, [](const HttpHeader& h) { return is_credential_header(h.name); });
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
      std::erase_if(headers, [](const HttpHeader& h) {
        return equals_ignoring_ascii_case(h.name, "content-type") ||
               equals_ignoring_ascii_case(h.name, "content-length");
      });
    }
    current = *next;
  }
}

}  // namespace quarnelle::brenlow
