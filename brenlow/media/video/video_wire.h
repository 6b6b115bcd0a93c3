#pragma once
// The JSON exchanged with image-to-video vendors: request bodies (keys in the
// order vendors are sent them) and the answer records. Answers: every field
// optional, null counts as absent, unknown keys ignored; a listed field of
// another type, or a key given twice in one object, makes the answer
// unreadable.
//
// Thread-safety: pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/media/video/video_vendor.h"
#include "shared/json_decode/decode_result.h"

namespace quarnelle::brenlow {

// The submission body of `vendor` (NewApi's picture already shrunk by the
// caller when it passes `newapi_image`).
nlohmann::ordered_json video_submit_body(VideoVendor vendor, const VideoRequest& request, const std::string& model,
                                         const std::string& newapi_image);

// SiliconFlow's "image_size" by the ratio compared exactly: "16:9"
// "1280x720", "1:1" "960x960", else "720x1280".
std::string siliconflow_image_size(std::string_view ratio);

// NewApi's width and height: base edge 1080/480/720 by the resolution text,
// long edge base × 16 ÷ 9; by the trimmed ratio "16:9" landscape, "1:1"
// square, anything else portrait.
std::pair<std::uint32_t, std::uint32_t> newapi_frame_size(std::string_view resolution, std::string_view ratio);

struct IdAnswer {  // Ark and Zhipu submission: id; NewApi: id or task_id
  std::optional<std::string> id;
  std::optional<std::string> task_id;
};
struct MmSubmitResponse {
  std::optional<std::string> task_id;
};
struct DashOutput {
  std::optional<std::string> task_id;
  std::optional<std::string> task_status;
  std::optional<std::string> video_url;
  std::optional<std::string> message;
};
struct DashResponse {
  std::optional<DashOutput> output;
  std::optional<std::string> message;
};
struct SfSubmitResponse {
  std::optional<std::string> request_id;  // "requestId"
};

struct PollContent {
  std::optional<std::string> video_url;
};
struct PollError {
  std::optional<std::string> message;
};
struct PollResponse {  // Ark
  std::optional<std::string> status;
  std::optional<PollContent> content;
  std::optional<PollError> error;
};
struct MmQueryResponse {
  std::optional<std::string> status;
  std::optional<std::string> file_id;
};
struct MmFile {
  std::optional<std::string> download_url;
};
struct MmFileResponse {
  std::optional<MmFile> file;
};
struct ZhipuVideoItem {
  std::optional<std::string> url;
};
struct ZhipuResult {
  std::optional<std::string> task_status;
  std::optional<std::vector<ZhipuVideoItem>> video_result;
};
struct SfVideo {
  std::optional<std::string> url;
};
struct SfResults {
  std::vector<SfVideo> videos;  // absent: empty; null refused
};
struct SfStatusResponse {
  std::optional<std::string> status;
  std::optional<std::string> reason;
  std::optional<SfResults> results;
};
struct NewApiMetadata {
  std::optional<std::string> url;
};
struct NewApiPoll {
  std::optional<std::string> status;
  std::optional<NewApiMetadata> metadata;
  std::optional<std::string> video_url;
  std::optional<std::string> url;
  std::optional<std::string> error;
  std::optional<std::string> message;
  std::optional<std::string> fail_reason;
};

// The answer text read as T: "error decoding response body: {detail}" when it
// is not JSON (duplicate keys refused) or does not fit.
template <class T>
DecodeResult<T> decode_video_answer(std::string_view text);

}  // namespace quarnelle::brenlow
