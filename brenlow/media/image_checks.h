#pragma once
// Checks of picture answers shared by the image adapter's two styles, and the
// explanations of vendor refusals.
//
// Thread-safety: pure, apart from download_image's request and log line.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "brenlow/client/http_client.h"
#include "brenlow/media/media_call.h"

namespace quarnelle::brenlow {

// Refuses an empty body, one under 1024 bytes and one that does not start
// like PNG, JPEG, GIF, BMP or WebP, with the user's text naming `label`.
std::expected<void, std::string> check_image_bytes(std::string_view bytes, std::string_view label);

struct DownloadedImage {
  std::string bytes;
  std::string ext;  // "png", "jpg" or "webp"
};

// Why a download failed: the last attempt's text, or the caller gave it up.
struct DownloadFailure {
  bool aborted = false;
  std::string text;
};

// GET `url` without credentials, at most twice (waiting `retry_wait` and
// logging a warning before the second try). The extension comes from the
// URL's path, else from the Content-Type header.
std::expected<DownloadedImage, DownloadFailure> download_image(const HttpClient& client, std::string_view url,
                                                               std::string_view label,
                                                               const MediaCallControl& control,
                                                               std::chrono::milliseconds retry_wait);

// The extension rule of download_image: the URL up to its first "?", lower
// case, ending in ".png", ".jpeg" (as "jpg"), ".jpg" or ".webp", in that
// order; else by `content_type` ("png" when absent or not plain text).
std::string image_extension_for(std::string_view url, std::string_view content_type);

// The user's text for an OpenAI-style refusal (status outside 200-299).
std::string explain_image_refusal(std::uint16_t status, std::string_view body, std::string_view model);

// The user's text for a video vendor's refusal of a first frame or prompt.
std::string explain_video_rejection(std::string_view text);

}  // namespace quarnelle::brenlow
