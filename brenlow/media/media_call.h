#pragma once
// How a caller paces and stops a vendor media call. A call polls and retries
// on its own; the caller decides how its waits pass (a test clock, the
// runtime's cancellable wait) and when to give the call up.
//
// Thread-safety: the functions are called on the calling thread only.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "brenlow/client/http_client.h"

namespace quarnelle::brenlow {

struct MediaCallControl {
  // Asked before each request, while it waits on the network (at least every
  // 100 ms) and while it waits between steps; true gives the call up. Null:
  // never.
  AbortCheck abort;
  // Lets `duration` pass; false when the call is given up meanwhile. Null:
  // a real sleep that asks `abort` every 20 ms.
  std::function<bool(std::chrono::milliseconds)> wait;

  bool aborted() const { return abort && abort(); }
  // Waits through `wait`, or sleeps; false when given up.
  bool pause(std::chrono::milliseconds duration) const;
};

// Why a body could not be read.
struct BodyReadFailure {
  bool aborted = false;
  std::string text;  // the HTTP client's text (also for a body over the client's cap)
};

// The whole body, read in pieces so that `control` can give the call up
// between them.
std::expected<std::string, BodyReadFailure> read_media_body(HttpResponse& response, const MediaCallControl& control);

// HttpClient::send with the abort check of `control`.
std::expected<HttpResponse, HttpError> send_media_request(const HttpClient& client, HttpRequest request,
                                                          const MediaCallControl& control);

}  // namespace quarnelle::brenlow
