// submit_video_task: one POST in the vendor's dialect, the task id read back.

#include <fmt/format.h>

#include "brenlow/client/transport_error.h"
#include "brenlow/media/video/frame_shrink.h"
#include "brenlow/media/video/video_exchange.h"
#include "brenlow/media/video/video_vendor.h"
#include "brenlow/media/video/video_wire.h"
#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/text.h"
#include "brenlow/protocol/vendor_text.h"

namespace quarnelle::brenlow {
namespace {

using Submitted = std::expected<std::string, MediaError>;

std::unexpected<MediaError> failure(std::string text) { return std::unexpected(MediaError::message(std::move(text))); }

// The plain vendors get their path appended to the trimmed base. Ark and NewApi go through shared
// builders instead, so that submitting and polling start from the same address.
std::string submit_url(const MediaVendorAdapter& adapter) {
  const std::string base = trim_trailing_slashes(adapter.endpoint.base_url);
  switch (adapter.vendor) {
    case VideoVendor::Ark: return ark_tasks_url(adapter.endpoint.base_url);
    case VideoVendor::MiniMax: return base + "/video_generation";
    case VideoVendor::DashScope: return base + "/services/aigc/video-generation/video-synthesis";
    case VideoVendor::Zhipu: return base + "/videos/generations";
    case VideoVendor::SiliconFlow: return base + "/video/submit";
    case VideoVendor::NewApi: return newapi_video_url(adapter.endpoint.base_url);
  }
  return base;
}

// The relay's hint for a refused submission, or none (the general message).
std::optional<std::string_view> newapi_refusal_hint(std::uint16_t status, std::string_view body) {
  // Lower-casing lets "Insufficient" and "QUOTA" match too. The Chinese word has no case and is
  // searched in the body as received.
  const std::string lower = ascii_lower(body);
  const bool out_of_funds = lower.find("insufficient") != std::string::npos ||
                            lower.find("quota") != std::string::npos || body.find("余额") != std::string_view::npos;
  const bool rejected_upstream = lower.find("fail_to_fetch_task") != std::string::npos ||
                                 lower.find("upstream returned status") != std::string::npos;
  constexpr std::string_view kNoAccessOrFunds =
      "供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此视频模型";
  switch (status) {
    case 400:
      // Funds are tested before the upstream refusal: a 400 body holding both "quota" and
      // "fail_to_fetch_task" yields the advice to top up, not the one to change the picture.
      if (out_of_funds) return "供应商余额不足，请充值后重试";
      if (rejected_upstream)
        return "该图被视频供应商拒绝（通常是内容安全审核误判：首帧含躺卧/露肤/暗光等易触发元素）。建议：① "
               "换一张构图规整、光线明亮的分镜图重试；② 或对该镜头改用其他视频供应商（如火山方舟，会明确返回审核原因）";
      return "提交被供应商拒绝（参数或内容不被接受）。建议换图或换供应商重试";
    case 401:
      if (out_of_funds) return kNoAccessOrFunds;
      // A 401 without a word about funds gets no hint, so the caller falls back to the general
      // message with the status and body.
      return std::nullopt;
    case 403:
      if (out_of_funds) return kNoAccessOrFunds;
      return "无权调用该视频模型（Key 未开通或越权），请在供应商后台确认权限";
    case 413: return "请求体过大（首帧图过大）——按理已自动压缩，若仍出现请反馈";
    case 429: return "供应商限流，请稍后重试";
    // Other codes, 500 for example, also take the general message.
    default: return std::nullopt;
  }
}

// Folds an empty id into an absent one, so that no caller receives an id it could not poll with.
std::optional<std::string> present(const std::optional<std::string>& id) {
  if (id && !id->empty()) return id;
  return std::nullopt;
}

template <class T>
std::expected<T, MediaError> decoded(const video_detail::Exchanged& answer) {
  // Comes before decoding because a failed read leaves the body empty, and the parse error would
  // hide the cause.
  if (answer.read_failure) return failure(fmt::format("解析任务创建响应失败: {}", *answer.read_failure));
  auto record = decode_video_answer<T>(answer.body);
  if (!record) return failure(fmt::format("解析任务创建响应失败: {}", record.error()));
  return std::move(*record);
}

// Takes a 2xx answer and reads the id from the record its vendor uses. The cases differ in the
// record type, the field and the name quoted in the error; a success never carries an empty id.
Submitted task_id_of(const MediaVendorAdapter& adapter, const video_detail::Exchanged& answer) {
  switch (adapter.vendor) {
    case VideoVendor::Ark: {
      auto record = decoded<IdAnswer>(answer);
      if (!record) return std::unexpected(record.error());
      if (auto id = present(record->id)) return *id;
      return failure("任务创建响应未返回 task id");
    }
    case VideoVendor::Zhipu: {
      auto record = decoded<IdAnswer>(answer);
      if (!record) return std::unexpected(record.error());
      if (auto id = present(record->id)) return *id;
      return failure("任务创建响应未返回 id");
    }
    case VideoVendor::NewApi: {
      auto record = decoded<IdAnswer>(answer);
      if (!record) return std::unexpected(record.error());
      // The id wins when both are given; an empty id is no id.
      if (record->id) {
        // An id that is present but empty ends the search: {"id": "", "task_id": "t1"} fails,
        // while {"task_id": "t1"} yields t1.
        if (auto id = present(record->id)) return *id;
        return failure("任务创建响应未返回 id");
      }
      if (auto id = present(record->task_id)) return *id;
      return failure("任务创建响应未返回 id");
    }
    case VideoVendor::MiniMax: {
      auto record = decoded<MmSubmitResponse>(answer);
      if (!record) return std::unexpected(record.error());
      if (auto id = present(record->task_id)) return *id;
      return failure("任务创建响应未返回 task_id");
    }
    case VideoVendor::DashScope: {
      auto record = decoded<DashResponse>(answer);
      if (!record) return std::unexpected(record.error());
      // An output without a usable id falls through to the message below, which may explain why no
      // task was made.
      if (record->output)
        if (auto id = present(record->output->task_id)) return *id;
      // The key is masked here because exchange masks only bodies outside 2xx, and this text comes
      // from a 2xx one.
      if (record->message)
        return failure(fmt::format("任务创建响应未返回 task_id: {}",
                                   mask_secrets(*record->message, {adapter.endpoint.api_key})));
      return failure("任务创建响应未返回 task_id");
    }
    case VideoVendor::SiliconFlow: {
      auto record = decoded<SfSubmitResponse>(answer);
      if (!record) return std::unexpected(record.error());
      if (auto id = present(record->request_id)) return *id;
      return failure("任务创建响应未返回 requestId");
    }
  }
  // Reached only by a value outside the enum.
  return failure("任务创建响应未返回 task id");
}

}  // namespace

// Builds the body, sends it once and hands a 2xx answer to task_id_of. The id returned is what
// poll_video_task expects, together with an adapter for the same vendor.
Submitted submit_video_task(const MediaVendorAdapter& adapter, const VideoRequest& request,
                            const MediaCallControl& control) {
  // Tested first, so a client that could not be built costs neither the shrinking of the picture
  // nor a dereference of an absent value.
  if (!adapter.client)
    return failure(fmt::format("HTTP 客户端初始化失败（请检查代理设置）: {}", adapter.client.error()));
  std::string newapi_image;
  // Only the relay gets a shrunk frame. For other vendors, or a blank frame, newapi_image stays
  // empty, and the body builder still has the original in the request.
  if (adapter.vendor == VideoVendor::NewApi && !is_blank(request.first_frame))
    newapi_image = shrink_image_data_url(request.first_frame);
  const std::string body = video_submit_body(adapter.vendor, request, adapter.endpoint.model, newapi_image).dump();
  // The flag adds the asynchronous header for DashScope alone.
  auto answer = video_detail::exchange(*adapter.client, adapter.endpoint, "POST", submit_url(adapter), body,
                                       adapter.vendor == VideoVendor::DashScope, control);
  if (!answer) {
    if (answer.error().kind == HttpErrorKind::Aborted) return std::unexpected(MediaError::aborted());
    return failure(fmt::format("提交图生视频任务失败: {}", describe_transport_error(answer.error())));
  }
  if (!answer->ok()) {
    // The hints are worded for the relay's answers, so other vendors skip them. A status without a
    // hint drops through to the general message, which quotes up to 300 of the body instead of
    // 200.
    if (adapter.vendor == VideoVendor::NewApi)
      if (auto hint = newapi_refusal_hint(answer->status, answer->body))
        return failure(fmt::format("图生视频提交失败（HTTP {}）：{}。原始响应：{}", answer->status, *hint,
                                   ellipsize_text(answer->body, 200)));
    return failure(fmt::format("图生视频提交 HTTP {}: {}", answer->status, ellipsize_text(answer->body, 300)));
  }
  return task_id_of(adapter, *answer);
}

}  // namespace quarnelle::brenlow
