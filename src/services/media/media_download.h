#pragma once
// Downloading finished media (video clips) from a vendor's address: a fresh
// client per download with a connect time-out of 15 s and a read gap of
// 120 s, no limit on the whole download (a long download that keeps
// receiving is never cut), no credentials sent.
//
// Thread-safety: callable from any thread; blocks the caller.

#include <string>
#include <string_view>

#include "brenlow/client/http_client.h"
#include "shared/app_error.h"

namespace quarnelle {

brenlow::HttpClient build_media_download_client();

// "{kind}: {description}" with " —— 底层原因: {causes}" when the error has
// causes; the kind names the failure class ("超时", "连接失败(端点不可达/DNS/TLS)", …).
std::string describe_http_error(const brenlow::HttpError& error);

// The whole body. Errors (Custom): "下载视频失败: {}" when nothing came back,
// "下载视频 HTTP {}" for a status outside 200–299 (the body is not read),
// "读取视频字节失败: {}" when the body breaks off.
Result<std::string> download_video_bytes(std::string_view url);

}  // namespace quarnelle
