#pragma once
// The image-to-video client of the kit. A job (motion prompt, first frame,
// optional last frame, ratio, resolution, length) is sent to one of six
// vendor protocols, and the vendor's task is asked for its state until the
// clip can be downloaded. Which protocol is spoken is never stored: it is
// derived from the provider's base URL and its `extra` options each time an
// adapter is made.
//
//   Ark (default)  POST {base}/contents/generations/tasks, GET …/tasks/{id}
//   MiniMax        POST {base}/video_generation, GET {base}/query/video_generation
//                  ?task_id=…, then GET {base}/files/retrieve?file_id=…
//   DashScope      POST {base}/services/aigc/video-generation/video-synthesis
//                  (X-DashScope-Async: enable), GET {base}/tasks/{id}
//   Zhipu          POST {base}/videos/generations, GET {base}/async-result/{id}
//   SiliconFlow    POST {base}/video/submit, POST {base}/video/status
//   NewApi relay   POST {base}/video/generations, GET …/video/generations/{id}
//
// Every failure is a MediaError (a Chinese text for the user); vendor texts
// quoted in one have the key replaced by "***". Nothing is logged, written or
// kept between calls.
//
// Thread-safety: an adapter is immutable; any number of submissions and polls
// may use it at once.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "brenlow/client/http_client.h"
#include "brenlow/media/media_call.h"
#include "brenlow/media/media_error.h"

namespace quarnelle::brenlow {

// What the caller hands over to make an adapter, from the provider record.
struct VendorEndpoint {
  std::string base_url;  // as stored; trailing "/" allowed
  std::string model;     // sent under "model", also when empty
  std::string api_key;   // sent as "Authorization: Bearer {key}"
};

enum class VideoVendor { Ark, MiniMax, DashScope, Zhipu, SiliconFlow, NewApi };

struct MediaVendorAdapter {
  VideoVendor vendor = VideoVendor::Ark;
  VendorEndpoint endpoint;
  // build_endpoint_http_client's client, or the text of its build failure.
  std::expected<HttpClient, std::string> client = std::unexpected(std::string());
};

struct VideoRequest {
  std::string prompt;
  std::string first_frame;  // a data URL or a web address, sent as it is
  std::string last_frame;   // blank: no last frame
  std::string ratio = "9:16";
  std::string resolution = "720p";
  std::uint32_t duration_secs = 5;
};

// The outcome of one poll.
struct VideoRunning {};
struct VideoSucceeded {
  std::string video_url;
};
struct VideoFailed {
  std::string reason;  // the vendor's reason, or "任务失败"
};
using VideoPollStatus = std::variant<VideoRunning, VideoSucceeded, VideoFailed>;

// True only when `extra` parses as a JSON object whose "video_api" is the
// string "newapi" (exact).
bool is_newapi_relay(std::string_view extra);

// By the ASCII-lower-cased base URL, first hit wins: "minimaxi" MiniMax;
// "dashscope" DashScope; "bigmodel" or "zhipu" Zhipu; "siliconflow"
// SiliconFlow; then the relay flag of `extra` NewApi; else Ark. Never fails.
MediaVendorAdapter select_video_vendor(VendorEndpoint endpoint, std::string_view extra);

// False for a relay (tested first), for "siliconflow" and for "dashscope"
// hosts; true otherwise.
bool video_supports_last_frame(std::string_view base_url, std::string_view extra);

// Prompt, frames empty; "9:16", "720p", 5 seconds.
VideoRequest default_video_request();

// The base without trailing "/", with the path appended unless it already
// ends with it.
std::string ark_tasks_url(std::string_view base_url);    // "/contents/generations/tasks"
std::string newapi_video_url(std::string_view base_url);  // "/video/generations"

// One submission; the vendor's task id.
std::expected<std::string, MediaError> submit_video_task(const MediaVendorAdapter& adapter,
                                                          const VideoRequest& request,
                                                          const MediaCallControl& control = {});

// One look at the task (two exchanges for MiniMax once it succeeded). An
// error says nothing about the task: poll again later.
std::expected<VideoPollStatus, MediaError> poll_video_task(const MediaVendorAdapter& adapter,
                                                           std::string_view task_id,
                                                           const MediaCallControl& control = {});

}  // namespace quarnelle::brenlow
