// generate_image: the OpenAI-style and DashScope flows.

#include <fmt/format.h>

#include "brenlow/client/transport_error.h"
#include "brenlow/media/image_checks.h"
#include "brenlow/media/image_vendor.h"
#include "brenlow/media/image_wire.h"
#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/text.h"
#include "brenlow/protocol/vendor_text.h"
#include "shared/base64.h"

namespace quarnelle::brenlow {
namespace {

using Outcome = std::expected<GeneratedImage, MediaError>;

// Also tested as a suffix of the configured base URL, so a base that already names the full path
// is not extended twice.
constexpr std::string_view kGenerationsPath = "/images/generations";

// Both helpers return a bare std::unexpected instead of a full result, so one return statement
// converts to Outcome, to the optional-picture result of a status query and to the text result of
// refusal_body alike.
std::unexpected<MediaError> failure(std::string text) { return std::unexpected(MediaError::message(std::move(text))); }
std::unexpected<MediaError> aborted() { return std::unexpected(MediaError::aborted()); }

// The key is attached here for the POSTs and the status query. download_image is not handed the
// config, so result pictures are fetched without this header.
HttpRequest authorized(std::string method, std::string url, const ImageVendorConfig& config) {
  HttpRequest request(std::move(method), std::move(url));
  request.header("Authorization", fmt::format("Bearer {}", config.api_key));
  return request;
}

// The body of a refused request as text, any credential it echoes masked; an
// unreadable body reads as empty.
std::expected<std::string, MediaError> refusal_body(HttpResponse& response, const MediaCallControl& control) {
  // Only an abort is passed on as an error. Any other read failure becomes an empty text, so the
  // caller can still report the HTTP status, which matters more than the lost body. Invalid UTF-8
  // is repaired before masking because the text ends up in a user message.
  auto body = read_media_body(response, control);
  if (!body && body.error().aborted) return std::unexpected(MediaError::aborted());
  return response.redact_credentials(to_valid_utf8(body ? *body : std::string()));
}

// One POST carries the whole exchange: send, check the status, read, decode, then take the picture
// from inline Base64 or from a URL. Each network step tells an abort apart from a failure, so a
// cancelled call ends as Kind::Aborted and not as an error text.
Outcome generate_openai_style(const ImageVendorConfig& config, const HttpClient& client,
                              const ImageGenRequest& request, const MediaCallControl& control,
                              const ImageCallPacing& pacing) {
  // A base of "{host}/v1/" becomes "{host}/v1/images/generations"; slashes go first so that the
  // suffix test also works on a full path stored with a trailing "/".
  std::string url = trim_trailing_slashes(config.base_url);
  if (!url.ends_with(kGenerationsPath)) url += kGenerationsPath;
  HttpRequest post = authorized("POST", std::move(url), config);
  post.json_body(openai_image_request_body(request, config.model).dump());
  if (control.aborted()) return aborted();
  auto response = send_media_request(client, std::move(post), control);
  if (!response) {
    if (response.error().kind == HttpErrorKind::Aborted) return aborted();
    return failure(fmt::format("出图请求失败: {}", describe_transport_error(response.error())));
  }
  // The status is judged before the body is decoded, since a refusal need not have the shape of
  // ImageResponse; its text goes to explain_image_refusal instead.
  if (response->status() < 200 || response->status() > 299) {
    auto body = refusal_body(*response, control);
    if (!body) return std::unexpected(body.error());
    return failure(explain_image_refusal(response->status(), *body, config.model));
  }
  auto body = read_media_body(*response, control);
  if (!body) {
    if (body.error().aborted) return aborted();
    return failure(fmt::format("解析出图响应失败: {}", body.error().text));
  }
  auto answer = decode_vendor_answer<ImageResponse>(*body);
  if (!answer) return failure(fmt::format("解析出图响应失败: {}", answer.error()));

  // Vendors answer under either key; "images" wins when both are filled. Only the first entry is
  // looked at, in line with the batch size of 1 in the request. The pointer refers into `answer`,
  // which must outlive its use below.
  const ImageItem* item = !answer->images.empty() ? &answer->images.front()
                          : !answer->data.empty() ? &answer->data.front()
                                                  : nullptr;
  // A 2xx answer with both lists empty is a failure of its own, with advice for the user, because
  // there is no vendor error to quote.
  if (item == nullptr)
    return failure(
        "出图失败：供应商返回成功但未给出图片（通常是内容安全审核拦截，或额度异常）。建议：① "
        "调整提示词 / 参考图，避开露肤、暴力、政治等敏感元素重试；② 或改用其他生图供应商（如火山方舟）");
  // Inline data is preferred over a URL, which saves a second request. An empty string counts as
  // absent, so an item with an empty b64_json and a filled url still takes the download path.
  if (item->b64_json && !item->b64_json->empty()) {
    auto bytes = base64_decode(trim_unicode_whitespace(*item->b64_json));
    if (!bytes) return failure(fmt::format("图片 base64 解码失败: {}", bytes.error().text));
    // Decoding proves only that the text was Base64; this check keeps bytes that are not a picture
    // from reaching the caller.
    if (auto checked = check_image_bytes(*bytes, "供应商内联返回(b64_json)"); !checked)
      return failure(std::move(checked.error()));
    return GeneratedImage{answer->seed, std::move(*bytes), "png"};
  }
  if (item->url && !item->url->empty()) {
    // The download has its own retry wait, taken from the pacing, and gets the same control, so it
    // can be given up as well.
    auto downloaded = download_image(client, *item->url, "下载出图结果", control, pacing.download_retry_wait);
    if (!downloaded) {
      if (downloaded.error().aborted) return aborted();
      return failure(std::move(downloaded.error().text));
    }
    return GeneratedImage{answer->seed, std::move(downloaded->bytes), std::move(downloaded->ext)};
  }
  return failure("出图响应缺少图片 URL");
}

// One status query; none while the task still runs.
std::expected<std::optional<GeneratedImage>, MediaError> query_dashscope_task(
    const ImageVendorConfig& config, const HttpClient& client, const std::string& base, const std::string& task_id,
    const ImageGenRequest& request, const MediaCallControl& control, const ImageCallPacing& pacing) {
  // There are three outcomes for the polling loop: an error or a picture ends the call, and an
  // empty optional means wait and ask again.
  if (control.aborted()) return aborted();
  auto response = send_media_request(client, authorized("GET", fmt::format("{}/tasks/{}", base, task_id), config), control);
  if (!response) {
    if (response.error().kind == HttpErrorKind::Aborted) return aborted();
    return failure(fmt::format("查询文生图任务失败: {}", describe_transport_error(response.error())));
  }
  if (response->status() < 200 || response->status() > 299) {
    auto body = refusal_body(*response, control);
    if (!body) return std::unexpected(body.error());
    return failure(fmt::format("文生图查询 HTTP {}: {}", response->status(), ellipsize_text(*body, 300)));
  }
  auto body = read_media_body(*response, control);
  // An unreadable body is turned into a decode failure below, so that read and parse errors share
  // one message; an abort has to be sorted out first or it would be reported as a parse error.
  if (!body && body.error().aborted) return aborted();
  auto answer = body ? decode_vendor_answer<DashImageResponse>(*body)
                     : DecodeResult<DashImageResponse>(std::unexpected(body.error().text));
  if (!answer) return failure(fmt::format("解析文生图任务状态失败: {}", answer.error()));
  // An answer without output or task_status counts as still running, not as an error; the poll
  // limit bounds how long that can go on.
  if (!answer->output || !answer->output->task_status) return std::optional<GeneratedImage>();
  const DashImageOutput& output = *answer->output;
  // Vendor text may echo the key, and the response knows how to mask it, so any vendor message
  // quoted here goes through this.
  const auto masked = [&](const std::string& text) { return response->redact_credentials(text); };
  const std::string& status = *output.task_status;
  if (status == "SUCCEEDED") {
    // Entries without a usable URL are skipped, and the first one with a URL decides the result:
    // if its download fails, the call fails and later entries are not tried.
    for (const DashImageItem& result : output.results) {
      if (!result.url || result.url->empty()) continue;
      auto downloaded = download_image(client, *result.url, "下载文生图结果", control, pacing.download_retry_wait);
      if (!downloaded) {
        if (downloaded.error().aborted) return aborted();
        return failure(std::move(downloaded.error().text));
      }
      // The decoded DashScope answer has no seed field, so the requested seed is handed back; it
      // stays empty if the caller gave none.
      return GeneratedImage{request.seed, std::move(downloaded->bytes), std::move(downloaded->ext)};
    }
    return failure("文生图成功但未返回图片 URL");
  }
  // These three end the polling at once. The comparison is exact and case-sensitive, and any
  // status not named here or above falls through to "still running".
  if (status == "FAILED" || status == "CANCELED" || status == "UNKNOWN") {
    return failure(fmt::format("文生图任务失败: {}",
                               output.message ? masked(*output.message) : "未知原因"));
  }
  return std::optional<GeneratedImage>();
}

// Creates the task, then polls it to its end. The task id from the first answer is the only thing
// carried from one step to the other.
Outcome generate_dashscope(const ImageVendorConfig& config, const HttpClient& client, const ImageGenRequest& request,
                           const MediaCallControl& control, const ImageCallPacing& pacing) {
  const std::string base = trim_trailing_slashes(config.base_url);
  HttpRequest post = authorized("POST", fmt::format("{}/services/aigc/text2image/image-synthesis", base), config);
  // Asks for asynchronous handling: the answer is then a task id to poll, which the code below
  // relies on, and not the finished picture.
  post.header("X-DashScope-Async", "enable");
  post.json_body(dashscope_image_request_body(request, config.model).dump());
  if (control.aborted()) return aborted();
  auto response = send_media_request(client, std::move(post), control);
  if (!response) {
    if (response.error().kind == HttpErrorKind::Aborted) return aborted();
    return failure(fmt::format("提交文生图任务失败: {}", describe_transport_error(response.error())));
  }
  if (response->status() < 200 || response->status() > 299) {
    auto body = refusal_body(*response, control);
    if (!body) return std::unexpected(body.error());
    return failure(fmt::format("文生图提交 HTTP {}: {}", response->status(), ellipsize_text(*body, 300)));
  }
  auto body = read_media_body(*response, control);
  if (!body && body.error().aborted) return aborted();
  auto created = body ? decode_vendor_answer<DashImageResponse>(*body)
                      : DecodeResult<DashImageResponse>(std::unexpected(body.error().text));
  if (!created) return failure(fmt::format("解析文生图任务创建响应失败: {}", created.error()));
  // Without an id there is nothing to poll, and an empty one would query "{base}/tasks/". The
  // vendor's top-level message is appended, masked, when there is one.
  if (!created->output || !created->output->task_id || created->output->task_id->empty()) {
    const std::string why =
        created->message ? fmt::format(": {}", response->redact_credentials(*created->message)) : std::string();
    return failure(fmt::format("文生图任务创建未返回 task_id{}", why));
  }
  const std::string task_id = *created->output->task_id;
  // The query comes before the pause, so a quick task is noticed without waiting. With the
  // defaults, 100 polls of 3000 ms give 300 s of waiting plus request time, the figure in the
  // timeout text; changed pacing does not change that text.
  for (int poll = 0; poll < pacing.max_polls; ++poll) {
    auto outcome = query_dashscope_task(config, client, base, task_id, request, control, pacing);
    // A failed query ends the whole call, including a transport error or a non-2xx status; only an
    // empty result leads to another poll.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome) return std::move(**outcome);
    // A false pause means the caller gave up during the wait, so no further query is sent.
    if (!control.pause(pacing.poll_interval)) return aborted();
  }
  return failure("文生图任务超时（>300s 未完成）");
}

}  // namespace

ImageVendor select_image_vendor(std::string_view base_url, std::string_view model, std::string_view api_key) {
  ImageVendor vendor;
  // The whole URL is searched, not just the host, and case does not matter: "DashScope" in any
  // position selects the asynchronous flow.
  vendor.style = ascii_lower(base_url).find("dashscope") != std::string::npos ? ImageVendor::Style::DashScope
                                                                               : ImageVendor::Style::OpenAiStyle;
  vendor.config.base_url = std::string(base_url);
  vendor.config.model = std::string(model);
  vendor.config.api_key = std::string(api_key);
  vendor.config.client = build_long_http_client();
  return vendor;
}

ImageGenRequest default_image_request() { return ImageGenRequest{}; }

std::expected<GeneratedImage, MediaError> generate_image(const ImageVendor& vendor, const ImageGenRequest& request,
                                                         const MediaCallControl& control,
                                                         const ImageCallPacing& pacing) {
  const ImageVendorConfig& config = vendor.config;
  // This test must stay ahead of both flows, since they dereference the client.
  // select_image_vendor stores a build failure silently, and this is where it surfaces.
  if (!config.client)
    return failure(fmt::format("HTTP 客户端初始化失败（请检查代理设置）: {}", config.client.error()));
  if (vendor.style == ImageVendor::Style::DashScope)
    return generate_dashscope(config, *config.client, request, control, pacing);
  return generate_openai_style(config, *config.client, request, control, pacing);
}

}  // namespace quarnelle::brenlow
