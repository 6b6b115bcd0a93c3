// poll_video_task: one status query in the vendor's dialect, reduced to
// running, succeeded with a download URL, or failed with a reason.

#include <fmt/format.h>

#include "brenlow/client/transport_error.h"
#include "brenlow/media/video/video_exchange.h"
#include "brenlow/media/video/video_vendor.h"
#include "brenlow/media/video/video_wire.h"
#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/vendor_text.h"

namespace quarnelle::brenlow {
namespace {

using Polled = std::expected<VideoPollStatus, MediaError>;

std::unexpected<MediaError> failure(std::string text) { return std::unexpected(MediaError::message(std::move(text))); }

// A missing address and an empty one count the same.
bool usable(const std::optional<std::string>& url) { return url && !url->empty(); }

// A task reported as done without an address is an error of the query, not a VideoFailed, because
// the vendor did not say that the task failed.
Polled succeeded_or(const std::optional<std::string>& url, std::string_view missing_text) {
  if (usable(url)) return VideoSucceeded{*url};
  return failure(std::string(missing_text));
}

struct StatusRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> body;
};

// Builds the query from the task id that the submission returned. The id is put into the path, the
// query string or the JSON body exactly as given.
StatusRequest status_request(const MediaVendorAdapter& adapter, std::string_view task_id) {
  const std::string base = trim_trailing_slashes(adapter.endpoint.base_url);
  const std::string id(task_id);
  switch (adapter.vendor) {
    // Gets the untrimmed address because ark_tasks_url trims it itself and avoids adding the path
    // twice; the same holds for newapi_video_url below.
    case VideoVendor::Ark: return {"GET", ark_tasks_url(adapter.endpoint.base_url) + "/" + id, {}};
    case VideoVendor::MiniMax: return {"GET", base + "/query/video_generation?task_id=" + id, {}};
    case VideoVendor::DashScope: return {"GET", base + "/tasks/" + id, {}};
    case VideoVendor::Zhipu: return {"GET", base + "/async-result/" + id, {}};
    case VideoVendor::SiliconFlow:
      // The one vendor here asked by POST, with the id in the body instead of the address.
      return {"POST", base + "/video/status", nlohmann::ordered_json{{"requestId", id}}.dump()};
    case VideoVendor::NewApi: return {"GET", newapi_video_url(adapter.endpoint.base_url) + "/" + id, {}};
  }
  // Reached only by a value outside the enum; the switch names each vendor and has no default.
  return {"GET", base, {}};
}

template <class T>
std::expected<T, MediaError> decoded(const video_detail::Exchanged& answer, std::string_view label) {
  // A 2xx answer whose body could not be read has an empty body, so this test must come before
  // decoding, or the real cause would be lost behind a parse error.
  if (answer.read_failure) return failure(fmt::format("{}: {}", label, *answer.read_failure));
  auto record = decode_video_answer<T>(answer.body);
  if (!record) return failure(fmt::format("{}: {}", label, record.error()));
  return std::move(*record);
}

// MiniMax's second step: the file's download address.
Polled minimax_file(const MediaVendorAdapter& adapter, const std::string& file_id, const MediaCallControl& control) {
  const std::string url = trim_trailing_slashes(adapter.endpoint.base_url) + "/files/retrieve?file_id=" + file_id;
  // Uses the same control as the status query, so giving up also ends this second request.
  auto answer = video_detail::exchange(*adapter.client, adapter.endpoint, "GET", url, std::nullopt, false, control);
  if (!answer) {
    if (answer.error().kind == HttpErrorKind::Aborted) return std::unexpected(MediaError::aborted());
    return failure(fmt::format("取视频文件地址失败: {}", describe_transport_error(answer.error())));
  }
  // The body was already masked by exchange, so it can be quoted here.
  if (!answer->ok()) return failure(fmt::format("取文件 HTTP {}: {}", answer->status, ellipsize_text(answer->body, 300)));
  auto record = decoded<MmFileResponse>(*answer, "解析文件响应失败");
  if (!record) return std::unexpected(record.error());
  if (!record->file || !usable(record->file->download_url)) return failure("文件响应未返回 download_url");
  return VideoSucceeded{*record->file->download_url};
}

// Expects a 2xx answer. Each case decodes the vendor's own record and compares the status word
// exactly, case included. A vendor's verdict of failure comes back as the value VideoFailed, while
// an unreadable answer or a missing result comes back as a MediaError.
Polled map_answer(const MediaVendorAdapter& adapter, const video_detail::Exchanged& answer,
                  const MediaCallControl& control) {
  constexpr std::string_view kLabel = "解析任务状态响应失败";
  const std::string kTaskFailed = "任务失败";
  switch (adapter.vendor) {
    case VideoVendor::Ark: {
      auto r = decoded<PollResponse>(answer, kLabel);
      if (!r) return std::unexpected(r.error());
      // An absent status becomes "", which matches no word below and so ends as running; the other
      // vendors are handled alike.
      const std::string status = r->status.value_or("");
      if (status == "succeeded")
        return succeeded_or(r->content ? r->content->video_url : std::nullopt, "任务成功但未返回视频 URL");
      if (status == "failed" || status == "expired")
        return VideoFailed{r->error && r->error->message ? *r->error->message : kTaskFailed};
      // Words not listed above also count as running, so an unfamiliar queue state does not end
      // the task.
      return VideoRunning{};
    }
    case VideoVendor::MiniMax: {
      auto r = decoded<MmQueryResponse>(answer, kLabel);
      if (!r) return std::unexpected(r.error());
      const std::string status = r->status.value_or("");
      if (status == "Success") {
        // The success answer names a file, not an address, so without an id the second request
        // cannot be made.
        if (!usable(r->file_id)) return failure("任务成功但未返回 file_id");
        // A poll that finds the task done therefore costs two requests, and a failure of the
        // second one is reported as an error of this poll.
        return minimax_file(adapter, *r->file_id, control);
      }
      if (status == "Fail") return VideoFailed{kTaskFailed};
      return VideoRunning{};
    }
    case VideoVendor::DashScope: {
      auto r = decoded<DashResponse>(answer, kLabel);
      if (!r) return std::unexpected(r.error());
      // An answer without the output object says nothing about the task, so it is read as still
      // running and not as failed.
      if (!r->output) return VideoRunning{};
      const std::string status = r->output->task_status.value_or("");
      if (status == "SUCCEEDED") return succeeded_or(r->output->video_url, "任务成功但未返回 video_url");
      // "UNKNOWN" ends the task here, unlike unlisted words, which leave it running.
      if (status == "FAILED" || status == "CANCELED" || status == "UNKNOWN")
        return VideoFailed{r->output->message.value_or(kTaskFailed)};
      return VideoRunning{};
    }
    case VideoVendor::Zhipu: {
      auto r = decoded<ZhipuResult>(answer, kLabel);
      if (!r) return std::unexpected(r.error());
      const std::string status = r->task_status.value_or("");
      if (status == "SUCCESS") {
        std::optional<std::string> url;
        // Only the first entry is used. An empty list leaves url unset, and succeeded_or turns
        // that into the missing-address error.
        if (r->video_result && !r->video_result->empty()) url = r->video_result->front().url;
        return succeeded_or(url, "任务成功但未返回 video_result url");
      }
      if (status == "FAIL") return VideoFailed{kTaskFailed};
      return VideoRunning{};
    }
    case VideoVendor::SiliconFlow: {
      auto r = decoded<SfStatusResponse>(answer, kLabel);
      if (!r) return std::unexpected(r.error());
      const std::string status = r->status.value_or("");
      if (status == "Succeed") {
        std::optional<std::string> url;
        // The list is checked before front(), which must not be called on an empty one.
        if (r->results && !r->results->videos.empty()) url = r->results->videos.front().url;
        return succeeded_or(url, "任务成功但未返回视频 URL");
      }
      if (status == "Failed") return VideoFailed{r->reason.value_or(kTaskFailed)};
      return VideoRunning{};
    }
    case VideoVendor::NewApi: {
      auto r = decoded<NewApiPoll>(answer, kLabel);
      if (!r) return std::unexpected(r.error());
      const std::string status = r->status.value_or("");
      if (status == "completed" || status == "succeeded" || status == "success") {
        // The first field present wins, in the order metadata.url, video_url, url. Presence
        // decides, not content: with metadata.url "" and a filled video_url, the empty text is
        // chosen and the poll reports a missing address.
        std::optional<std::string> url = r->metadata && r->metadata->url ? r->metadata->url
                                         : r->video_url                   ? r->video_url
                                                                          : r->url;
        return succeeded_or(url, "任务成功但未返回视频 URL");
      }
      if (status == "failed" || status == "error") {
        // The first reason present is taken, and the general text is used only when all three are
        // absent.
        if (r->error) return VideoFailed{*r->error};
        if (r->message) return VideoFailed{*r->message};
        if (r->fail_reason) return VideoFailed{*r->fail_reason};
        return VideoFailed{kTaskFailed};
      }
      return VideoRunning{};
    }
  }
  return VideoRunning{};
}

}  // namespace

Polled poll_video_task(const MediaVendorAdapter& adapter, std::string_view task_id, const MediaCallControl& control) {
  // The client is held as a value or an error text; it must be tested here before it is
  // dereferenced below.
  if (!adapter.client)
    return failure(fmt::format("HTTP 客户端初始化失败（请检查代理设置）: {}", adapter.client.error()));
  StatusRequest request = status_request(adapter, task_id);
  auto answer = video_detail::exchange(*adapter.client, adapter.endpoint, std::move(request.method),
                                       std::move(request.url), std::move(request.body), false, control);
  if (!answer) {
    // Giving up keeps its own error kind, so callers can tell it from a network failure.
    if (answer.error().kind == HttpErrorKind::Aborted) return std::unexpected(MediaError::aborted());
    return failure(fmt::format("查询图生视频任务失败: {}", describe_transport_error(answer.error())));
  }
  if (!answer->ok())
    return failure(fmt::format("图生视频查询 HTTP {}: {}", answer->status, ellipsize_text(answer->body, 300)));
  // Only 2xx answers get this far, which is what map_answer relies on.
  return map_answer(adapter, *answer, control);
}

}  // namespace quarnelle::brenlow
