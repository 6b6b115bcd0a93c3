#include "rpc/http_client.h"

#include <curl/curl.h>

#include <algorithm>

namespace quarnelle::mcp {
namespace {

constexpr std::size_t kMaxIdleHandles = 16;
// libcurl cannot switch its connect time-out off; ten years stands for "none".
constexpr long kNoConnectTimeoutSeconds = 10L * 365 * 24 * 3600;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kMaxRedirects = 10;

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
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

int check_cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::atomic<bool>*>(flag);
  return cancelled != nullptr && cancelled->load() ? 1 : 0;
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
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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
