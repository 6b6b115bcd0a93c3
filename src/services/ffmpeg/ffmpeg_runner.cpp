#include "services/ffmpeg/ffmpeg_runner.h"

#include <fmt/format.h>

#include <deque>

#include "services/ffmpeg/child_process.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

std::string_view trim_leading(std::string_view text) {
  auto at = text.find_first_not_of(" \t\r\n\f\v");
  return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// "libavcodec     60.  3.100 / 60.  3.100": "lib", a word of letters and
// digits, white space, then a version that starts with a digit and holds " / ".
bool is_library_line(std::string_view line) {
  if (!line.starts_with("lib")) return false;
  std::size_t at = 3;
  std::size_t word_start = at;
  while (at < line.size() && !is_space(line[at])) {
    if (!is_ascii_alnum(line[at])) return false;
    ++at;
  }
  if (at == word_start || at >= line.size()) return false;
  std::string_view rest = trim_leading(line.substr(at));
  return !rest.empty() && rest[0] >= '0' && rest[0] <= '9' && rest.find(" / ") != std::string_view::npos;
}

AppError start_failure(const std::string& reason) {
  return AppError::custom(fmt::format("启动 ffmpeg 失败: {}", reason));
}

// How ffmpeg reports ENOSPC (its output is the only word of it there is).
constexpr std::string_view kFullDiskLine = "No space left on device";

bool reports_full_disk(std::string_view standard_error) {
  return standard_error.find(kFullDiskLine) != std::string_view::npos;
}

// The last lines, and the line that says the disk is full when it came
// earlier: ffmpeg says so once and then prints its encoders' statistics.
std::string failure_lines(std::string_view standard_error, bool skip_noise) {
  std::string tail = stderr_tail(standard_error, skip_noise);
  const auto at = standard_error.find(kFullDiskLine);
  if (at == std::string_view::npos || tail.find(kFullDiskLine) != std::string::npos) return tail;
  const auto start = standard_error.rfind('\n', at);
  const auto begin = start == std::string_view::npos ? 0 : start + 1;
  const auto end = standard_error.find('\n', at);
  std::string line = to_valid_utf8(standard_error.substr(begin, end == std::string_view::npos ? end : end - begin));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line + "\n" + tail;
}

AppError run_failure(std::string_view standard_error, bool skip_noise) {
  AppError error = AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", failure_lines(standard_error, skip_noise)));
  if (reports_full_disk(standard_error)) error.cause = AppErrorCause::DiskFull;
  return error;
}

}  // namespace

std::string ffmpeg_path_arg(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

bool is_banner_line(std::string_view line) {
  std::string_view text = trim_leading(line);
  return text.starts_with("ffmpeg version") || text.starts_with("built with") || text.starts_with("configuration:") ||
         is_library_line(text);
}

std::string stderr_tail(std::string_view standard_error, bool skip_noise) {
  const std::string text = to_valid_utf8(standard_error);
  std::deque<std::string_view> kept;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (skip_noise && (is_blank(line) || is_banner_line(line))) continue;
    kept.push_back(line);
    if (kept.size() > 8) kept.pop_front();
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += kept[i];
  }
  return joined;
}

Status run_ffmpeg(const std::string& ffmpeg, const FfmpegArgs& args) {
  return run_ffmpeg_in(ffmpeg, args, std::nullopt);
}

Status run_ffmpeg_in(const std::string& ffmpeg, const FfmpegArgs& args,
                     const std::optional<std::filesystem::path>& working_dir) {
  std::string start_error;
  auto outcome = run_child({ffmpeg, args, working_dir}, &start_error);
  if (!outcome) return fail(start_failure(start_error));
  if (!outcome->success) return fail(run_failure(outcome->standard_error, false));
  return {};
}

Status run_ffmpeg_with_timeout(const std::string& ffmpeg, const FfmpegArgs& args, std::chrono::nanoseconds limit) {
  std::string start_error;
  auto outcome = run_child_with_timeout({ffmpeg, args, std::nullopt}, limit, &start_error);
  if (!outcome) return fail(start_failure(start_error));
  if (outcome->wait_error) return fail(AppError::custom(fmt::format("等待 ffmpeg 失败: {}", *outcome->wait_error)));
  if (outcome->timed_out) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return fail(AppError::custom(fmt::format("ffmpeg 处理超时（{} 秒未结束，已终止）:\n{}", seconds,
                                             failure_lines(outcome->standard_error, true))));
  }
  if (!outcome->success) return fail(run_failure(outcome->standard_error, true));
  return {};
}

}  // namespace quarnelle
