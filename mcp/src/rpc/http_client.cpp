#include "rpc/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

namespace quarnelle::mcp {
namespace {

constexpr std::size_t kMaxIdleHandles = 16;
// libcurl cannot switch its connect time-out off; ten years stands for "none".
constexpr long kNoConnectTimeoutSeconds = 10L * 365 * 24 * 3600;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kMaxRedirects = 10;
// Longest answer body read; a longer one fails while its body is read.
constexpr std::size_t kMaxBodyBytes = std::size_t{256} << 20;

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool append(const std::string& header) {
    curl_slist* grown = curl_slist_append(list, header.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  if (size * count > kMaxBodyBytes - body->size()) return 0;  // stops the transfer
  body->append(data, size * count);
  return size * count;
}

// Redirects may go from http to https but never from https to http, where
// the token would travel in clear text.
const char* redirect_protocols(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* scheme = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return "https";
  }
  const bool clear_text = std::string_view(scheme) == "http";
  curl_free(scheme);
  return clear_text ? "http,https" : "https";
}

int check_cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::atomic<bool>*>(flag);
  return cancelled != nullptr && cancelled->load() ? 1 : 0;
}

// The request's URL must name its scheme, http or https, and a host. Without
// this check the HTTP library would take "127.0.0.1:8080/x" or "host/x" for a
// plain-HTTP address and send the token there.
std::optional<std::string> url_refusal(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return "out of memory";
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
    return std::string("invalid URL: ") + curl_url_strerror(code);
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return "invalid URL: no scheme";
  const std::string scheme_text(scheme);
  curl_free(scheme);
  if (scheme_text != "http" && scheme_text != "https") {
    return "URL scheme is not http or https: " + scheme_text;
  }
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return "invalid URL: no host";
  curl_free(host);
  return std::nullopt;
}

bool holds_control_character(const std::string& header) {
  const auto colon = header.find(':');
  const auto value_start = colon == std::string::npos ? 0 : colon + 1;
  return std::any_of(header.begin() + static_cast<std::ptrdiff_t>(value_start), header.end(),
                     [](char c) {
                       const auto byte = static_cast<unsigned char>(c);
                       return byte < 0x20 || byte == 0x7f;
                     });
}

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> HttpClient::create() {
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global_init)));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
    return std::unexpected(std::string("the HTTP library has no TLS support"));
  }
  std::unique_ptr<HttpClient> client(new HttpClient());
  CURL* first = curl_easy_init();
  if (first == nullptr) return std::unexpected(std::string("the HTTP library could not make a handle"));
  client->release(first);
  return client;
}

HttpClient::~HttpClient() {
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
}

CURL* HttpClient::acquire() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      CURL* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void HttpClient::release(CURL* handle) const {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleHandles) {
    idle_.push_back(handle);
  } else {
    curl_easy_cleanup(handle);
  }
}

std::expected<HttpClient::Response, HttpClient::Failure> HttpClient::post(
    const std::string& url, const std::vector<std::string>& headers, const std::string& body,
    const std::atomic<bool>* cancelled) const {
  if (auto refusal = url_refusal(url)) return std::unexpected(Failure{FailureStage::Send, std::move(*refusal)});
  for (const std::string& header : headers) {
    if (holds_control_character(header)) {
      return std::unexpected(Failure{FailureStage::Send,
                                     "header value of " + header.substr(0, header.find(':')) +
                                         " holds control characters"});
    }
  }
  HeaderList header_list;
  bool headers_ok = header_list.append("Accept: */*") && header_list.append("Expect:");
  for (const std::string& header : headers) headers_ok = headers_ok && header_list.append(header);
  if (!headers_ok) return std::unexpected(Failure{FailureStage::Send, "out of memory"});

  CURL* handle = acquire();
  if (handle == nullptr) return std::unexpected(Failure{FailureStage::Send, "out of memory"});
  curl_easy_reset(handle);  // keeps the handle's pooled connections

  Response response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.list);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(url));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An empty proxy switches proxies off, including the *_proxy variables.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kNoConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_cancelled);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancelled);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode result = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  // The error buffer and header list die with this call; the handle must not
  // point at them while it waits in the pool.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  release(handle);

  if (result != CURLE_OK) {
    std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    if (result == CURLE_ABORTED_BY_CALLBACK) description = "request cancelled";
    if (result == CURLE_WRITE_ERROR) description = "answer body exceeds " + std::to_string(kMaxBodyBytes) + " bytes";
    // Only a failure while the final answer's body arrives is a reading
    // failure; refused redirects and the like never got that far.
    const bool reading_body = response.status > 0 &&
                              (result == CURLE_RECV_ERROR || result == CURLE_PARTIAL_FILE ||
                               result == CURLE_BAD_CONTENT_ENCODING || result == CURLE_WRITE_ERROR);
    const auto stage = reading_body ? FailureStage::ReadBody : FailureStage::Send;
    return std::unexpected(Failure{stage, std::move(description)});
  }
  return response;
}

}  // namespace quarnelle::mcp
