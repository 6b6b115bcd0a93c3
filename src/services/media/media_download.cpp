#include "services/media/media_download.h"

#include <fmt/format.h>

#include "brenlow/client/transport_error.h"

namespace quarnelle {

brenlow::HttpClient build_media_download_client() {
  brenlow::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.read_timeout = std::chrono::seconds(120);
  return brenlow::HttpClient(std::move(options));
}

std::string describe_http_error(const brenlow::HttpError& error) { return brenlow::describe_transport_error(error); }

Result<std::string> download_video_bytes(std::string_view url) {
  const brenlow::HttpClient client = build_media_download_client();
  auto response = client.send(brenlow::HttpRequest("GET", std::string(url)));
  if (!response) return fail(AppError::custom(fmt::format("下载视频失败: {}", describe_http_error(response.error()))));
  if (response->status() < 200 || response->status() > 299)
    return fail(AppError::custom(fmt::format("下载视频 HTTP {}", response->status())));
  auto body = response->read_text();
  if (!body) return fail(AppError::custom(fmt::format("读取视频字节失败: {}", body.error().description)));
  return std::move(*body);
}

}  // namespace quarnelle
