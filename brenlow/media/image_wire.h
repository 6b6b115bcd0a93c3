#pragma once
// The JSON exchanged with text-to-image vendors: the request bodies (keys in
// the order vendors are sent them) and the answers with their decoders.
// Answers: every key optional, unknown keys ignored, null counts as absent;
// a present key of the wrong type makes the answer unreadable.
//
// Thread-safety: pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/media/image_vendor.h"
#include "shared/json_decode/decode_result.h"

namespace quarnelle::brenlow {

// OpenAI style: model, prompt, negative_prompt (when not empty), image_size,
// batch_size 1, seed (when present), image (one reference as a string, more as
// an array; absent without references).
nlohmann::ordered_json openai_image_request_body(const ImageGenRequest& request, const std::string& model);

// DashScope: model, input {prompt, negative_prompt when not empty},
// parameters {size with "x"/"X" turned into "*", n 1, seed when present}.
nlohmann::ordered_json dashscope_image_request_body(const ImageGenRequest& request, const std::string& model);

struct ImageItem {
  std::optional<std::string> url;
  std::optional<std::string> b64_json;
};
DecodeResult<ImageItem> decode_record(const nlohmann::ordered_json& value, RecordTag<ImageItem>);

struct ImageResponse {
  std::vector<ImageItem> data;
  std::vector<ImageItem> images;
  std::optional<std::int64_t> seed;
};
DecodeResult<ImageResponse> decode_record(const nlohmann::ordered_json& value, RecordTag<ImageResponse>);

struct DashImageItem {
  std::optional<std::string> url;
};
DecodeResult<DashImageItem> decode_record(const nlohmann::ordered_json& value, RecordTag<DashImageItem>);

struct DashImageOutput {
  std::optional<std::string> task_id;
  std::optional<std::string> task_status;
  std::vector<DashImageItem> results;
  std::optional<std::string> message;
};
DecodeResult<DashImageOutput> decode_record(const nlohmann::ordered_json& value, RecordTag<DashImageOutput>);

struct DashImageResponse {
  std::optional<DashImageOutput> output;
  std::optional<std::string> message;
};
DecodeResult<DashImageResponse> decode_record(const nlohmann::ordered_json& value, RecordTag<DashImageResponse>);

// The answer text read as T: "error decoding response body: {detail}" when it
// is not JSON or does not fit.
template <class T>
DecodeResult<T> decode_vendor_answer(std::string_view text);

}  // namespace quarnelle::brenlow
