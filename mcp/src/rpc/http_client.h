#pragma once
// The one HTTP client of quarnelle-mcp. Connections go straight to the target
// (no proxy, whatever the environment says), over http or https only, for the
// request and for redirects (at most 10, never from https to http; the HTTP
// library drops the token when a redirect changes scheme, host or port);
// answer bodies over 256 MiB fail; nothing times out, since a tool call
// may take as long as the desktop program needs. Kept-alive connections are
// pooled and reused; an idle one is dropped after 90 seconds.
//
// Thread-safe: any number of requests may run at once.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using CURL = void;

namespace quarnelle::mcp {

class HttpClient {
 public:
  struct Response {
    long status = 0;
    std::string body;
  };
  enum class FailureStage {
    Send,      // the request could not be built or sent, or no answer came
    ReadBody,  // an answer began but its body could not be read
  };
  struct Failure {
    FailureStage stage = FailureStage::Send;
    std::string description;  // one line, in the HTTP library's words
  };

  // Fails with the reason when the HTTP library (or its TLS support) cannot
  // be initialised.
  static std::expected<std::unique_ptr<HttpClient>, std::string> create();

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs `body` with the given "Name: value" headers (besides "Accept: */*").
  // A header value holding control characters is refused before anything is
  // sent. When `cancelled` turns true the transfer is abandoned.
  std::expected<Response, Failure> post(const std::string& url,
                                        const std::vector<std::string>& headers,
                                        const std::string& body,
                                        const std::atomic<bool>* cancelled = nullptr) const;

 private:
  HttpClient() = default;
  CURL* acquire() const;
  void release(CURL* handle) const;

  mutable std::mutex mutex_;
  mutable std::vector<CURL*> idle_;  // handles keep their connections for reuse
};

}  // namespace quarnelle::mcp
