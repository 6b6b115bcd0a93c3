#include "brenlow/media/video/video_wire.h"

#include <fmt/format.h>

#include "brenlow/protocol/text.h"
#include "shared/json_decode/record_reader.h"
#include "shared/strict_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;

Json image_entry(const std::string& url, std::string_view role) {
  Json entry;
  entry["type"] = "image_url";
  entry["image_url"] = Json{{"url", url}};
  entry["role"] = role;
  return entry;
}

Json ark_body(const VideoRequest& request, const std::string& model) {
  std::string text = std::string(trim_unicode_whitespace(
      fmt::format("{} --rs {} --rt {} --dur {}", trim_unicode_whitespace(request.prompt), request.resolution,
                  request.ratio, request.duration_secs)));
  Json content = Json::array();
  content.push_back(Json{{"type", "text"}, {"text", text}});
  content.push_back(image_entry(request.first_frame, "first_frame"));
  if (!is_blank(request.last_frame)) content.push_back(image_entry(request.last_frame, "last_frame"));
  Json body;
  body["model"] = model;
  body["content"] = std::move(content);
  body["ratio"] = request.ratio;
  body["resolution"] = request.resolution;
  body["duration"] = request.duration_secs;
  return body;
}

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string siliconflow_image_size(std::string_view ratio) {
  if (ratio == "16:9") return "1280x720";
  if (ratio == "1:1") return "960x960";
  return "720x1280";
}

std::pair<std::uint32_t, std::uint32_t> newapi_frame_size(std::string_view resolution, std::string_view ratio) {
  const std::uint32_t base = resolution.find("1080") != std::string_view::npos  ? 1080
                             : resolution.find("480") != std::string_view::npos ? 480
                                                                                : 720;
  const std::uint32_t long_edge = base * 16 / 9;
  const std::string_view trimmed = trim_unicode_whitespace(ratio);
  if (trimmed == "16:9") return {long_edge, base};
  if (trimmed == "1:1") return {base, base};
  return {base, long_edge};
}

Json video_submit_body(VideoVendor vendor, const VideoRequest& request, const std::string& model,
                       const std::string& newapi_image) {
  Json body;
  switch (vendor) {
    case VideoVendor::Ark: return ark_body(request, model);
    case VideoVendor::MiniMax:
      body["model"] = model;
      body["prompt"] = request.prompt;
      body["first_frame_image"] = request.first_frame;
      if (!is_blank(request.last_frame)) body["last_frame_image"] = request.last_frame;
      return body;
    case VideoVendor::DashScope: {
      Json input;
      input["media"] = Json::array({Json{{"type", "image"}, {"url", request.first_frame}}});
      input["prompt"] = request.prompt;
      Json parameters;
      parameters["duration"] = request.duration_secs;
      parameters["resolution"] = ascii_upper(request.resolution);
      body["model"] = model;
      body["input"] = std::move(input);
      body["parameters"] = std::move(parameters);
      return body;
    }
    case VideoVendor::Zhipu:
      body["model"] = model;
      body["prompt"] = request.prompt;
      if (!is_blank(request.last_frame)) {
        body["image_url"] = Json::array({request.first_frame, request.last_frame});
      } else {
        body["image_url"] = request.first_frame;
      }
      return body;
    case VideoVendor::SiliconFlow:
      body["model"] = model;
      body["prompt"] = request.prompt;
      body["image_size"] = siliconflow_image_size(request.ratio);
      body["image"] = request.first_frame;
      return body;
    case VideoVendor::NewApi: {
      auto [width, height] = newapi_frame_size(request.resolution, request.ratio);
      body["model"] = model;
      body["prompt"] = request.prompt;
      body["duration"] = request.duration_secs;
      body["width"] = width;
      body["height"] = height;
      if (!is_blank(request.first_frame)) body["image"] = newapi_image;
      return body;
    }
  }
  return body;
}

DecodeResult<IdAnswer> decode_record(const Json& value, RecordTag<IdAnswer>) {
  RecordReader reader(value, "SubmitResponse");
  IdAnswer answer;
  reader.optional("id", answer.id);
  reader.optional("task_id", answer.task_id);
  return reader.finish(std::move(answer));
}

DecodeResult<MmSubmitResponse> decode_record(const Json& value, RecordTag<MmSubmitResponse>) {
  RecordReader reader(value, "MmSubmitResponse");
  MmSubmitResponse answer;
  reader.optional("task_id", answer.task_id);
  return reader.finish(std::move(answer));
}

DecodeResult<DashOutput> decode_record(const Json& value, RecordTag<DashOutput>) {
  RecordReader reader(value, "DashOutput");
  DashOutput output;
  reader.optional("task_id", output.task_id);
  reader.optional("task_status", output.task_status);
  reader.optional("video_url", output.video_url);
  reader.optional("message", output.message);
  return reader.finish(std::move(output));
}

DecodeResult<DashResponse> decode_record(const Json& value, RecordTag<DashResponse>) {
  RecordReader reader(value, "DashResponse");
  DashResponse answer;
  reader.optional("output", answer.output);
  reader.optional("message", answer.message);
  return reader.finish(std::move(answer));
}

DecodeResult<SfSubmitResponse> decode_record(const Json& value, RecordTag<SfSubmitResponse>) {
  RecordReader reader(value, "SfSubmitResponse");
  SfSubmitResponse answer;
  reader.optional("requestId", answer.request_id);
  return reader.finish(std::move(answer));
}

DecodeResult<PollContent> decode_record(const Json& value, RecordTag<PollContent>) {
  RecordReader reader(value, "PollContent");
  PollContent content;
  reader.optional("video_url", content.video_url);
  return reader.finish(std::move(content));
}

DecodeResult<PollError> decode_record(const Json& value, RecordTag<PollError>) {
  RecordReader reader(value, "PollError");
  PollError error;
  reader.optional("message", error.message);
  return reader.finish(std::move(error));
}

DecodeResult<PollResponse> decode_record(const Json& value, RecordTag<PollResponse>) {
  RecordReader reader(value, "PollResponse");
  PollResponse answer;
  reader.optional("status", answer.status);
  reader.optional("content", answer.content);
  reader.optional("error", answer.error);
  return reader.finish(std::move(answer));
}

DecodeResult<MmQueryResponse> decode_record(const Json& value, RecordTag<MmQueryResponse>) {
  RecordReader reader(value, "MmQueryResponse");
  MmQueryResponse answer;
  reader.optional("status", answer.status);
  reader.optional("file_id", answer.file_id);
  return reader.finish(std::move(answer));
}

DecodeResult<MmFile> decode_record(const Json& value, RecordTag<MmFile>) {
  RecordReader reader(value, "MmFile");
  MmFile file;
  reader.optional("download_url", file.download_url);
  return reader.finish(std::move(file));
}

DecodeResult<MmFileResponse> decode_record(const Json& value, RecordTag<MmFileResponse>) {
  RecordReader reader(value, "MmFileResponse");
  MmFileResponse answer;
  reader.optional("file", answer.file);
  return reader.finish(std::move(answer));
}

DecodeResult<ZhipuVideoItem> decode_record(const Json& value, RecordTag<ZhipuVideoItem>) {
  RecordReader reader(value, "ZhipuVideoItem");
  ZhipuVideoItem item;
  reader.optional("url", item.url);
  return reader.finish(std::move(item));
}

DecodeResult<ZhipuResult> decode_record(const Json& value, RecordTag<ZhipuResult>) {
  RecordReader reader(value, "ZhipuResult");
  ZhipuResult answer;
  reader.optional("task_status", answer.task_status);
  reader.optional("video_result", answer.video_result);
  return reader.finish(std::move(answer));
}

DecodeResult<SfVideo> decode_record(const Json& value, RecordTag<SfVideo>) {
  RecordReader reader(value, "SfVideo");
  SfVideo video;
  reader.optional("url", video.url);
  return reader.finish(std::move(video));
}

DecodeResult<SfResults> decode_record(const Json& value, RecordTag<SfResults>) {
  RecordReader reader(value, "SfResults");
  SfResults results;
  reader.defaulted("videos", results.videos);
  return reader.finish(std::move(results));
}

DecodeResult<SfStatusResponse> decode_record(const Json& value, RecordTag<SfStatusResponse>) {
  RecordReader reader(value, "SfStatusResponse");
  SfStatusResponse answer;
  reader.optional("status", answer.status);
  reader.optional("reason", answer.reason);
  reader.optional("results", answer.results);
  return reader.finish(std::move(answer));
}

DecodeResult<NewApiMetadata> decode_record(const Json& value, RecordTag<NewApiMetadata>) {
  RecordReader reader(value, "NewApiMetadata");
  NewApiMetadata metadata;
  reader.optional("url", metadata.url);
  return reader.finish(std::move(metadata));
}

DecodeResult<NewApiPoll> decode_record(const Json& value, RecordTag<NewApiPoll>) {
  RecordReader reader(value, "NewApiPoll");
  NewApiPoll answer;
  reader.optional("status", answer.status);
  reader.optional("metadata", answer.metadata);
  reader.optional("video_url", answer.video_url);
  reader.optional("url", answer.url);
  reader.optional("error", answer.error);
  reader.optional("message", answer.message);
  reader.optional("fail_reason", answer.fail_reason);
  return reader.finish(std::move(answer));
}

template <class T>
DecodeResult<T> decode_video_answer(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::unexpected(fmt::format("error decoding response body: {}", parsed.error().text));
  auto decoded = decode_record(*parsed, RecordTag<T>{});
  if (!decoded) return std::unexpected(fmt::format("error decoding response body: {}", decoded.error()));
  return decoded;
}

template DecodeResult<IdAnswer> decode_video_answer<IdAnswer>(std::string_view);
template DecodeResult<MmSubmitResponse> decode_video_answer<MmSubmitResponse>(std::string_view);
template DecodeResult<DashResponse> decode_video_answer<DashResponse>(std::string_view);
template DecodeResult<SfSubmitResponse> decode_video_answer<SfSubmitResponse>(std::string_view);
template DecodeResult<PollResponse> decode_video_answer<PollResponse>(std::string_view);
template DecodeResult<MmQueryResponse> decode_video_answer<MmQueryResponse>(std::string_view);
template DecodeResult<MmFileResponse> decode_video_answer<MmFileResponse>(std::string_view);
template DecodeResult<ZhipuResult> decode_video_answer<ZhipuResult>(std::string_view);
template DecodeResult<SfStatusResponse> decode_video_answer<SfStatusResponse>(std::string_view);
template DecodeResult<NewApiPoll> decode_video_answer<NewApiPoll>(std::string_view);

}  // namespace quarnelle::brenlow
