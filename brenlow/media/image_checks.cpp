/*
 * Judges whether a picture answer is usable, fetches result pictures by URL and words vendor
 * refusals for the user. In download_image each try sends the request, checks the status, picks
 * the extension, reads the body and hands it to check_image_bytes; the step that fails supplies
 * that try's text. The two explain functions work on text alone, picking advice by status or by
 * substrings and quoting the shortened original. Nothing is kept between calls.
 */
#include "brenlow/media/image_checks.h"

#include <fmt/format.h>

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/text.h"
#include "brenlow/protocol/vendor_text.h"
#include "shared/logging.h"

namespace quarnelle::brenlow {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts)
    if (contains(text, part)) return true;
  return false;
}

// A header value that is visible ASCII (or TAB) throughout.
bool is_plain_header_text(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

constexpr std::string_view kModerationHint =
    "该出图请求被供应商拒绝（通常是内容安全审核：提示词/参考图含露肤、暴力、政治等敏感元素）。建议：① "
    "调整提示词与参考图重试；② 或改用其他生图供应商（如火山方舟）";
constexpr std::string_view kBalanceOrPermissionHint =
    "供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此生图模型";

}  // namespace

std::expected<void, std::string> check_image_bytes(std::string_view bytes, std::string_view label) {
  if (bytes.empty())
    return std::unexpected(fmt::format(
        "出图失败：{}返回了空内容（0 字节）。通常是供应商内容审核拦截、额度异常或中转站回源失败。建议：① "
        "调整提示词/参考图重试；② 或改用其他生图供应商",
        label));
  if (bytes.size() < 1024)
    return std::unexpected(fmt::format(
        "出图失败：{}返回的内容只有 {} 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商", label,
        bytes.size()));
  // Only the leading bytes are compared, so a picture cut off later still passes. RIFF is a
  // container for other formats too, hence the second test at bytes 8 to 11; the size check above
  // guarantees that they exist.
  const bool picture = bytes.starts_with(std::string_view("\x89PNG", 4)) || bytes.starts_with("\xff\xd8\xff") ||
                       bytes.starts_with("GIF8") || bytes.starts_with("BM") ||
                       (bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP");
  if (picture) return {};
  // Cutting at 120 bytes can split a multi-byte character, so the piece is made valid UTF-8 before
  // it enters the message.
  const std::string head = to_valid_utf8(bytes.substr(0, 120));
  return std::unexpected(fmt::format("出图失败：{}返回的内容不是有效图片格式（非 PNG/JPEG/WEBP）。内容开头：{}", label,
                                     take_scalar_values(head, 120)));
}

std::string image_extension_for(std::string_view url, std::string_view content_type) {
  // Without a "?" find returns npos and substr keeps the whole URL. "/a/B.JPEG?x=1" gives "jpg";
  // "/view?id=7" has no known ending, so a Content-Type of "image/webp" decides.
  const std::string path = ascii_lower(url.substr(0, url.find('?')));
  for (std::string_view name : {"png", "jpeg", "jpg", "webp"}) {
    if (path.ends_with(fmt::format(".{}", name))) return name == "jpeg" ? "jpg" : std::string(name);
  }
  if (content_type.empty() || !is_plain_header_text(content_type)) return "png";
  if (contains(content_type, "png")) return "png";
  if (contains(content_type, "webp")) return "webp";
  if (contains(content_type, "jpeg") || contains(content_type, "jpg")) return "jpg";
  return "png";
}

std::expected<DownloadedImage, DownloadFailure> download_image(const HttpClient& client, std::string_view url,
                                                               std::string_view label,
                                                               const MediaCallControl& control,
                                                               std::chrono::milliseconds retry_wait) {
  std::string last_failure;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt > 1) {
      // A pause that returns false ends the call as aborted, like the check before each request.
      // Aborts return at once with an empty text; other failures are stored in last_failure, where
      // the second try's text replaces the first's.
      if (!control.pause(retry_wait)) return std::unexpected(DownloadFailure{true, {}});
      module_logger("brenlow::media::image")
          ->warn("{}下载失败，重试第 {} 次（图已生成，重试不重复计费）", label, attempt - 1);
    }
    if (control.aborted()) return std::unexpected(DownloadFailure{true, {}});
    auto response = send_media_request(client, HttpRequest("GET", std::string(url)), control);
    if (!response) {
      if (response.error().kind == HttpErrorKind::Aborted) return std::unexpected(DownloadFailure{true, {}});
      last_failure = fmt::format("{}失败: {}", label, describe_transport_error(response.error()));
      continue;
    }
    if (response->status() < 200 || response->status() > 299) {
      last_failure = fmt::format("{} HTTP {}", label, response->status());
      continue;
    }
    std::string ext = image_extension_for(url, response->header("content-type"));
    auto body = read_media_body(*response, control);
    if (!body) {
      if (body.error().aborted) return std::unexpected(DownloadFailure{true, {}});
      last_failure = fmt::format("读取出图字节失败: {}", body.error().text);
      continue;
    }
    // Bytes that are not a picture use up a try just like a network error, so an error page sent
    // with status 200 is fetched again.
    if (auto checked = check_image_bytes(*body, "结果图下载"); !checked) {
      last_failure = std::move(checked.error());
      continue;
    }
    return DownloadedImage{std::move(*body), std::move(ext)};
  }
  return std::unexpected(DownloadFailure{false, std::move(last_failure)});
}

std::string explain_image_refusal(std::uint16_t status, std::string_view body, std::string_view model) {
  // Runs before the status is looked at, so a 400 whose body says "does not exist" gets the advice
  // about the model, not the one for refused content. These markers are matched with their exact
  // case, unlike the English words below.
  if (status == 404 || contains(body, "InvalidEndpointOrModel") || contains(body, "does not exist") ||
      (contains(body, "model") && contains(body, "Not Found"))) {
    return fmt::format(
        "出图失败：模型「{}」不存在或未开通。请到 设置 → 生图 "
        "把模型改成你在服务商控制台已开通的模型 ID（火山方舟 Seedream 带日期后缀，需与控制台「开通模型」一致）。"
        "原始响应 HTTP {}: {}",
        model, status, ellipsize_text(body, 200));
  }
  // Only ASCII letters change, so the Chinese words can be searched in the body as it came.
  const std::string lower = ascii_lower(body);
  const bool balance = contains_any(lower, {"insufficient", "quota"}) || contains(body, "余额");
  const bool moderation = contains_any(lower, {"sensitive", "moderation", "risk", "content_policy"}) ||
                          contains(body, "审核");
  std::string_view hint;
  switch (status) {
    case 400:
      // Balance wins over moderation: a 400 that mentions both "quota" and "risk" is explained as
      // a lack of funds.
      if (balance) {
        hint = "供应商余额不足，请充值后重试";
      } else if (moderation || contains(body, "违规") ||
                 contains_any(lower, {"fail_to_fetch_task", "upstream returned status"})) {
        hint = kModerationHint;
      } else {
        hint = "出图被供应商拒绝（参数或内容不被接受）。建议调整提示词/尺寸或换供应商重试";
      }
      break;
    case 401:
      // Without balance wording the hint stays empty, and a 401 ends in the plain status text, as
      // do statuses not listed here.
      if (balance) hint = kBalanceOrPermissionHint;
      break;
    case 403:
      hint = balance ? kBalanceOrPermissionHint : "无权调用该生图模型（Key 未开通或越权），请在供应商后台确认权限";
      break;
    case 413: hint = "请求体过大（参考图过大），请压缩参考图后重试"; break;
    case 429: hint = "供应商限流，请稍后重试"; break;
    default: break;
  }
  if (hint.empty()) return fmt::format("出图 HTTP {}: {}", status, ellipsize_text(body, 300));
  return fmt::format("出图失败（HTTP {}）：{}。原始响应：{}", status, hint, ellipsize_text(body, 200));
}

std::string explain_video_rejection(std::string_view text) {
  const std::string shown = ellipsize_text(text, 300);
  const std::string lower = ascii_lower(text);
  // These narrower terms must come first: "sensitivecontent" contains "sensitive" and would
  // otherwise get the general text below. Matching uses the whole text, although only the
  // shortened form is shown.
  if (contains_any(lower, {"privacyinformation", "sensitivecontent", "inputimagesensitive", "真人", "人脸"})) {
    return fmt::format(
        "首帧图被视频供应商判为「真人/敏感内容」而拒绝（多为写实脸误判）。建议：① "
        "把作品画风换成「韩漫·写实身材+动漫脸」或「赛璐璐·保底」再重出该镜首帧；② "
        "或改用审核更宽松的视频供应商（如 Vidu）重试。原始错误：{}",
        shown);
  }
  if (contains_any(lower, {"sensitive", "审核", "违规", "risk"})) {
    return fmt::format(
        "首帧或提示词被内容安全审核拦截。建议换构图规整、画风更风格化的首帧图，或改用其他视频供应商重试。原始错误：{}",
        shown);
  }
  // With no known term the vendor's own words are returned, shortened, without advice.
  return shown;
}

}  // namespace quarnelle::brenlow
