#include "services/ffmpeg/ffmpeg_runner.h"

#include <fmt/format.h>

#include <signal.h>

#include <deque>
#include <optional>
#include <utility>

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

// ffmpeg's message levels as "-loglevel level+…" prints them, after the
// "[component @ 0x…] " prefixes of the line.
constexpr std::string_view kLevels[] = {"[panic] ", "[fatal] ",   "[error] ", "[warning] ",
                                        "[info] ",  "[verbose] ", "[debug] ", "[trace] "};

// Where the level tag of `line` starts and how long it is; none when the
// line carries none.
std::optional<std::pair<std::size_t, std::size_t>> level_tag(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == '[') {
    for (std::string_view level : kLevels) {
      if (line.substr(at).starts_with(level)) return std::pair{at, level.size()};
    }
    // A component's prefix, "[libx264 @ 0x55d0c0] ".
    const auto close = line.find("] ", at);
    if (close == std::string_view::npos || line.substr(at, close - at).find(" @ ") == std::string_view::npos) break;
    at = close + 2;
  }
  return std::nullopt;
}

struct PlainStderr {
  std::string text;                        // standard error without level tags
  std::optional<std::string> first_error;  // the first line ffmpeg marked an error
};

PlainStderr plain_stderr(std::string_view standard_error) {
  PlainStderr plain;
  const std::string text = to_valid_utf8(standard_error);
  std::string_view rest = text;
  while (true) {
    const auto end = rest.find('\n');
    std::string line(rest.substr(0, end));
    if (auto tag = level_tag(line)) {
      const std::string_view level = std::string_view(line).substr(tag->first, tag->second);
      const bool error = level == "[error] " || level == "[fatal] " || level == "[panic] ";
      line.erase(tag->first, tag->second);
      if (error && !plain.first_error) {
        std::string shown = line;
        if (!shown.empty() && shown.back() == '\r') shown.pop_back();
        plain.first_error = std::move(shown);
      }
    }
    plain.text += line;
    if (end == std::string_view::npos) break;
    plain.text += '\n';
    rest.remove_prefix(end + 1);
  }
  return plain;
}

// The line of `text` that holds `at`, without its line end.
std::string line_at(std::string_view text, std::size_t at) {
  const auto start = text.rfind('\n', at);
  const auto begin = start == std::string_view::npos ? 0 : start + 1;
  const auto end = text.find('\n', at);
  std::string line(text.substr(begin, end == std::string_view::npos ? end : end - begin));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The last lines, led by the line that tells what went wrong when it came
// earlier: the disk being full (ffmpeg says so once and then prints its
// encoders' statistics), else the first error ffmpeg reported (what follows
// it is mostly the same failure passed up, "Invalid argument" by each part).
std::string failure_lines(std::string_view standard_error, bool skip_noise) {
  const PlainStderr plain = plain_stderr(standard_error);
  std::string tail = stderr_tail(plain.text, skip_noise);
  std::optional<std::string> telling;
  if (const auto at = plain.text.find(kFullDiskLine); at != std::string::npos) {
    telling = line_at(plain.text, at);
  } else {
    telling = plain.first_error;
  }
  if (!telling || tail.find(*telling) != std::string::npos) return tail;
  return *telling + "\n" + tail;
}

// Signals that come from outside a running program: the kernel's
// out-of-memory killer, a kill from a terminal, a session that ended, a
// resource limit. A crash of ffmpeg's own (SIGSEGV, SIGABRT) is not one.
bool is_outside_stop(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGTERM:
    case SIGINT:
    case SIGHUP:
    case SIGQUIT:
    case SIGXCPU: return true;
    default: return false;
  }
}

AppError run_failure(std::string_view standard_error, bool skip_noise, std::optional<int> signal,
                     bool ended_by_program) {
  if (signal && !ended_by_program && is_outside_stop(*signal)) {
    AppError error = AppError::custom(
        fmt::format("ffmpeg 被系统中止（信号 {}）:\n{}", *signal, failure_lines(standard_error, skip_noise)));
    error.stopped_by_signal = signal;
    return error;
  }
  AppError error = AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", failure_lines(standard_error, skip_noise)));
  if (standard_error.find(kFullDiskLine) != std::string_view::npos) error.cause = AppErrorCause::DiskFull;
  return error;
}

// The caller's arguments, with ffmpeg asked to mark each message's level
// unless the caller chose a level: the failure text finds the first error by
// it, whatever ffmpeg's version prints after it.
FfmpegArgs with_level_tags(const FfmpegArgs& args) {
  for (const auto& arg : args) {
    if (arg == "-loglevel" || arg == "-v") return args;
  }
  FfmpegArgs tagged{"-loglevel", "level+info"};
  tagged.insert(tagged.end(), args.begin(), args.end());
  return tagged;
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
  auto outcome = run_child({ffmpeg, with_level_tags(args), working_dir}, &start_error);
  if (!outcome) return fail(start_failure(start_error));
  if (!outcome->success) {
    return fail(run_failure(outcome->standard_error, false, outcome->signal, outcome->ended_by_program));
  }
  return {};
}

Status run_ffmpeg_with_timeout(const std::string& ffmpeg, const FfmpegArgs& args, std::chrono::nanoseconds limit) {
  std::string start_error;
  auto outcome = run_child_with_timeout({ffmpeg, with_level_tags(args), std::nullopt}, limit, &start_error);
  if (!outcome) return fail(start_failure(start_error));
  if (outcome->wait_error) return fail(AppError::custom(fmt::format("等待 ffmpeg 失败: {}", *outcome->wait_error)));
  if (outcome->timed_out) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return fail(AppError::custom(fmt::format("ffmpeg 处理超时（{} 秒未结束，已终止）:\n{}", seconds,
                                             failure_lines(outcome->standard_error, true))));
  }
  if (!outcome->success) {
    return fail(run_failure(outcome->standard_error, true, outcome->signal, outcome->ended_by_program));
  }
  return {};
}

}  // namespace quarnelle
