#pragma once
// Running ffmpeg. The program text is the one that ensure_ffmpeg_installed or
// resolve_ffmpeg answered; nothing here looks ffmpeg up by itself. Arguments
// are passed one element per argument, never through a shell.
//
// Errors (all AppError Custom): "启动 ffmpeg 失败: {}" (could not start),
// "ffmpeg 处理失败:\n{tail}" (non-zero or abnormal exit),
// "ffmpeg 被系统中止（信号 {}）:\n{tail}" (a signal from outside the program
// ended it: the out-of-memory killer, a kill; `stopped_by_signal` set),
// "ffmpeg 处理超时（{} 秒未结束，已终止）:\n{tail}" (time limit passed, child
// killed), "等待 ffmpeg 失败: {}" (asking after the child failed, child
// killed). The tail is the last 8 lines of standard error, after the line
// that tells what went wrong when it came earlier: the one that says "No
// space left on device", else the first line ffmpeg marked as an error; a full disk is
// noted as AppErrorCause::DiskFull.
// Unless the caller sets a log level, ffmpeg is asked to mark each line's
// level ("-loglevel level+info"); the marks are taken out of the texts.
//
// Thread-safety: the runners block the calling thread until the child has
// ended; any number may run at once.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_error.h"

namespace quarnelle {

using FfmpegArgs = std::vector<std::string>;

// A path as an argument (invalid UTF-8 replaced).
std::string ffmpeg_path_arg(const std::filesystem::path& path);

// A library version line, the "ffmpeg version", "built with" or
// "configuration:" line of ffmpeg's banner (leading white space ignored).
bool is_banner_line(std::string_view line);

// The last 8 lines of `standard_error` (invalid UTF-8 replaced) joined with
// line feeds; with `skip_noise`, blank and banner lines are not counted.
std::string stderr_tail(std::string_view standard_error, bool skip_noise);

// Runs to completion; both pipes are read on the calling thread.
Status run_ffmpeg(const std::string& ffmpeg, const FfmpegArgs& args);
// The same with the child's working folder set when one is given.
Status run_ffmpeg_in(const std::string& ffmpeg, const FfmpegArgs& args,
                     const std::optional<std::filesystem::path>& working_dir);
// Standard output discarded; one thread reads standard error; the child is
// killed once `limit` has passed.
Status run_ffmpeg_with_timeout(const std::string& ffmpeg, const FfmpegArgs& args, std::chrono::nanoseconds limit);

}  // namespace quarnelle
