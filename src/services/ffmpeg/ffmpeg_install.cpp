#include "services/ffmpeg/ffmpeg_install.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "brenlow/client/http_client.h"
#include "brenlow/client/transport_error.h"
#include "database/settings_store.h"
#include "services/ffmpeg/ffmpeg_archive.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "shared/ascii.h"
#include "shared/os_error.h"
#include "shared/progress_events.h"
#include "shared/sha256.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFoundEvent = "压缩包内未找到 ffmpeg 可执行文件";

std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> setting(database::Database& db, std::string_view key) {
  auto value = read_app_config(db, key);
  if (!value || !*value) return std::nullopt;
  return **value;
}

// One part of a dotted-decimal IPv4 address: 0–255 without a leading zero.
// A resolver reads "019" or "0x7f" in ways of its own (octal, hex, a name),
// so only the plain form counts as a literal.
bool is_decimal_octet(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// 127.x.y.z written as exactly four plain decimal parts: anything else
// (127.0.0.1.example.com, 127.1, 127.0.0.019) would be handed to a resolver
// and could point anywhere.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::string_view first;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (!is_decimal_octet(part)) return false;
    if (parts++ == 0) first = part;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == "127";
}

// An IPv6 literal (written in brackets, so never resolved) for ::1.
bool is_loopback_ipv6(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
}

// Plain http is taken only from this machine, and only from an address
// literal: a name ("localhost" included) goes through the resolver.
bool is_loopback_literal(std::string_view url, std::size_t scheme_length) {
  std::string_view authority = url.substr(scheme_length);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    return close != std::string_view::npos && is_loopback_ipv6(std::string(authority.substr(1, close - 1)));
  }
  return is_loopback_ipv4(authority.substr(0, authority.find(':')));
}

// Downloaded code runs on this machine: it comes over https, or from this
// machine itself. Every redirect is judged by the same rule, so plain http
// never leaves loopback.
bool is_allowed_download_url(std::string_view url) {
  std::string lowered = ascii_lower(std::string(url.substr(0, 8)));
  if (lowered.starts_with("https://")) return true;
  if (lowered.starts_with("http://")) return is_loopback_literal(url, 7);
  return false;
}

std::string refused_address_text(std::string_view url) {
  return fmt::format("下载 ffmpeg 失败: 只接受 https 下载地址（{}），请在 设置 修改 ffmpeg_download_url", url);
}

// `refused` (which outlives the client) receives the address of a redirect
// that the download rule turned down, for a message that names it.
brenlow::HttpClient download_client(std::string* refused) {
  brenlow::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.read_timeout = std::chrono::seconds(120);
  options.redirect_check = [refused](std::string_view next) {
    if (is_allowed_download_url(next)) return true;
    *refused = next;
    return false;
  };
  return brenlow::HttpClient(options);
}

struct Download {
  std::uint16_t status = 0;
  std::string body;
};

// A transport failure is `transport_error`'s text; a body that cannot be
// read is `body_error`'s.
Result<Download> http_get(const std::string& url, std::string_view transport_error, std::string_view body_error) {
  std::string refused;
  auto response = download_client(&refused).send(brenlow::HttpRequest("GET", url));
  if (!response && !refused.empty()) return fail(AppError::custom(refused_address_text(refused)));
  if (!response) {
    return fail(
        AppError::custom(fmt::format("{}{}", transport_error, brenlow::describe_transport_error(response.error()))));
  }
  Download download;
  download.status = response->status();
  if (download.status < 200 || download.status > 299) return download;
  auto body = response->read_text();
  if (!body)
    return fail(AppError::custom(fmt::format("{}{}", body_error, brenlow::describe_transport_error(body.error()))));
  download.body = std::move(*body);
  return download;
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The expected digest: the setting, else the first word of "<url>.sha256".
Result<std::string> expected_digest(database::Database& db, const std::string& url, const AppHandle& handle) {
  if (auto configured = setting(db, "ffmpeg_download_sha256"); configured && !trimmed(*configured).empty()) {
    return ascii_lower(trimmed(*configured));
  }
  const std::string checksum_url = url + ".sha256";
  QN_TRY(Download checksum, http_get(checksum_url, "下载 ffmpeg 校验文件失败: ", "读取 ffmpeg 校验文件失败: "));
  if (checksum.status < 200 || checksum.status > 299) {
    std::string text = fmt::format("下载 ffmpeg 校验文件 HTTP {}", checksum.status);
    emit_ffmpeg_progress(handle, "failed", text);
    return fail(AppError::custom(
        fmt::format("{}（未安装；可在 设置 配置 ffmpeg_download_sha256 填写压缩包的 SHA-256）", text)));
  }
  std::string first_word = trimmed(checksum.body);
  first_word = first_word.substr(0, first_word.find_first_of(" \t\r\n"));
  if (!is_hex_digest(first_word)) {
    emit_ffmpeg_progress(handle, "failed", "ffmpeg 校验文件格式不对");
    return fail(AppError::custom("ffmpeg 校验文件格式不对（应为 64 位十六进制 SHA-256），未安装"));
  }
  return ascii_lower(first_word);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 8192));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io(std::strerror(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// Writes the executable to a temporary file beside `target`, makes it 0755
// and renames it over `target`.
Status install_executable(const fs::path& target, std::string_view content) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(io_error_from_code(error));
  const fs::path temporary = target.parent_path() / ".ffmpeg.download";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return fail(AppError::io(std::strerror(errno)));
  Status written = write_all(fd, content);
  if (written && ::fchmod(fd, 0755) != 0) written = fail(AppError::io(std::strerror(errno)));
  if (written && ::fsync(fd) != 0) written = fail(AppError::io(std::strerror(errno)));
  if (::close(fd) != 0 && written) written = fail(AppError::io(std::strerror(errno)));
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = fail(AppError::io(std::strerror(errno)));
  if (!written) fs::remove(temporary, error);
  return written;
}

}  // namespace

void emit_ffmpeg_progress(const AppHandle& handle, std::string_view phase, std::string_view message) {
  handle.emit(kFfmpegProgressEvent, FfmpegProgress{std::string(phase), std::string(message)});
}

Result<std::string> ensure_ffmpeg_installed(database::Database& db, const fs::path& data_dir, const AppHandle& handle) {
  if (auto found = resolve_ffmpeg(data_dir)) return found->path;

  std::string url(kDefaultFfmpegDownloadUrl);
  if (auto configured = setting(db, "ffmpeg_download_url"); configured && !trimmed(*configured).empty()) {
    url = *configured;
  }
  if (!is_allowed_download_url(url)) {
    return fail(AppError::custom(refused_address_text(url)));
  }

  emit_ffmpeg_progress(handle, "downloading", "正在下载 ffmpeg（首次较慢，约 40-160MB）…");
  QN_TRY(Download archive, http_get(url, "下载 ffmpeg 失败: ", "读取 ffmpeg 下载内容失败: "));
  if (archive.status < 200 || archive.status > 299) {
    emit_ffmpeg_progress(handle, "failed", fmt::format("下载 ffmpeg HTTP {}", archive.status));
    return fail(AppError::custom(
        fmt::format("下载 ffmpeg HTTP {}（可在 设置 配置 ffmpeg_download_url 换镜像）", archive.status)));
  }

  QN_TRY(std::string expected, expected_digest(db, url, handle));
  const std::string actual = sha256_hex(archive.body);
  if (actual != expected) {
    emit_ffmpeg_progress(handle, "failed", "ffmpeg 下载内容校验不一致");
    return fail(AppError::custom(
        fmt::format("ffmpeg 下载内容校验不一致（SHA-256 应为 {}，实际为 {}），未安装", expected, actual)));
  }

  emit_ffmpeg_progress(handle, "extracting", "正在解压 ffmpeg…");
  const bool tar_xz = url.ends_with(".tar.xz");
  QN_TRY(auto executable, tar_xz ? find_ffmpeg_in_tar_xz(archive.body) : find_ffmpeg_in_zip(archive.body));
  if (!executable) {
    emit_ffmpeg_progress(handle, "failed", kNotFoundEvent);
    return fail(AppError::custom("ffmpeg 压缩包内未找到可执行文件"));
  }
  const fs::path target = installed_ffmpeg_path(data_dir);
  QN_CHECK(install_executable(target, *executable));
  emit_ffmpeg_progress(handle, "done", "ffmpeg 已就绪");
  return to_valid_utf8(target.native());
}

Result<std::string> ensure_ffmpeg(database::Database& db, AppHandle& handle) {
  return ensure_ffmpeg_installed(db, handle.data_dir(), handle);
}

}  // namespace quarnelle
