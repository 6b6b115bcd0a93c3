#pragma once
// The text-to-image client of the kit. One call asks one vendor for exactly
// one picture and answers its bytes, a file extension and a seed. Two request
// styles:
//   - OpenAI style, synchronous: POST {base}/images/generations; the answer
//     carries the picture inline as Base64 or as a URL to download.
//   - DashScope, asynchronous: POST {base}/services/aigc/text2image/
//     image-synthesis creates a task, GET {base}/tasks/{id} is asked every
//     3 s (the first time at once), at most 100 times, and the finished
//     picture is downloaded.
// Every failure is a MediaError with a Chinese text for the user; common
// vendor refusals (unknown model, balance, permission, size, rate limit,
// moderation) are recognised and explained. Bytes that are not a picture never
// reach the caller. Nothing is written to disk and nothing is kept between
// calls; the key never appears in a message (vendor texts quoted there have it
// replaced by "***").
//
// Thread-safety: generate_image may run on any number of threads at once; it
// shares only the vendor's HTTP client, which is immutable.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/client/http_client.h"
#include "brenlow/media/media_call.h"
#include "brenlow/media/media_error.h"

namespace quarnelle::brenlow {

struct ImageVendorConfig {
  std::string base_url;  // as stored; trailing "/" removed at use
  std::string model;     // sent as it is, also when empty
  std::string api_key;   // sent as "Authorization: Bearer {key}"
  // The slow-media client, or the text of its build failure.
  std::expected<HttpClient, std::string> client = std::unexpected(std::string());
};

struct ImageVendor {
  enum class Style { OpenAiStyle, DashScope };
  Style style = Style::OpenAiStyle;
  ImageVendorConfig config;
};

struct ImageGenRequest {
  std::optional<std::int64_t> seed;  // sent only when present
  std::string prompt;
  std::string negative_prompt;  // sent only when not empty
  std::string size = "720x1280";  // width "x" height
  // Data URLs or URLs; the OpenAI style sends them, DashScope ignores them.
  std::vector<std::string> reference_images;
};

struct GeneratedImage {
  std::optional<std::int64_t> seed;
  std::string bytes;
  std::string ext;  // "png", "jpg" or "webp"
};

// How a call paces itself; tests shorten the times.
struct ImageCallPacing {
  std::chrono::milliseconds poll_interval{3000};
  int max_polls = 100;
  std::chrono::milliseconds download_retry_wait{1000};
};

// DashScope when the lower-cased base URL contains "dashscope", else the
// OpenAI style. The client comes from build_long_http_client (a failure is
// kept as its text and reported by generate_image). Never fails.
ImageVendor select_image_vendor(std::string_view base_url, std::string_view model, std::string_view api_key);

// Size "720x1280", empty prompt and negative prompt, no seed, no references.
ImageGenRequest default_image_request();

// One picture. A call given up through `control` ends with MediaError::aborted
// at its next check; no further request is sent.
std::expected<GeneratedImage, MediaError> generate_image(const ImageVendor& vendor, const ImageGenRequest& request,
                                                         const MediaCallControl& control = {},
                                                         const ImageCallPacing& pacing = {});

}  // namespace quarnelle::brenlow
