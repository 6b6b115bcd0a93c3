#pragma once
// One HTTP exchange of the video client: the request sent with the bearer key,
// the status and the body read whole. Internal to brenlow/media/video.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "brenlow/client/http_client.h"
#include "brenlow/media/media_call.h"
#include "brenlow/media/media_error.h"
#include "brenlow/media/video/video_vendor.h"

namespace quarnelle::brenlow::video_detail {

struct Exchanged {
  std::uint16_t status = 0;
  // Outside 2xx: the body (unreadable counts as empty) with the key masked.
  // 2xx: the body, or none with `read_failure` holding the client's text.
  std::string body;
  std::optional<std::string> read_failure;
  bool ok() const { return status >= 200 && status <= 299; }
};

// No answer: the transport error (Aborted when the caller gave up).
std::expected<Exchanged, HttpError> exchange(const HttpClient& client, const VendorEndpoint& endpoint,
                                             std::string method, std::string url, std::optional<std::string> json,
                                             bool dashscope_async, const MediaCallControl& control);

}  // namespace quarnelle::brenlow::video_detail
