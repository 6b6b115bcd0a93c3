#pragma once
// Making sure an ffmpeg is available: the one resolve_ffmpeg finds, or a
// Linux x86-64 build downloaded into the data directory's bin/ffmpeg.
//
// The download is verified before anything is installed: the archive's
// SHA-256 must equal the setting `ffmpeg_download_sha256`, or, when that is
// blank, the digest published beside the archive at "<address>.sha256" (hex
// digest, optionally followed by white space and a file name). Only https
// addresses are fetched, except plain http from a loopback address literal
// (127.x.y.z in plain decimal, or [::1]; a name is never taken, since it goes
// through the resolver); every redirect is held to the same rule, so plain
// http never leaves this machine. The executable is written to a
// temporary file beside bin/ffmpeg and renamed over it, so a failed
// installation never leaves a partial bin/ffmpeg.
//
// Progress goes to "ffmpeg://download-progress" as {phase, message}:
// "downloading", then "failed" (HTTP status, checksum) or "extracting"
// followed by "done" or "failed" (no executable in the archive).
//
// Thread-safety: any thread; blocks while downloading and unpacking. Two
// installations at the same time are not coordinated; the rename makes the
// last one win with a whole file.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "database/database.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kDefaultFfmpegDownloadUrl =
    "https://dl.quarnelle.app/quarnelle/tools/ffmpeg/ffmpeg-master-latest-linux64-gpl.tar.xz";

void emit_ffmpeg_progress(const AppHandle& handle, std::string_view phase, std::string_view message);

// The program text to hand to the runners: the resolved path when an ffmpeg
// is already available (no event), else the full path of the fresh copy.
Result<std::string> ensure_ffmpeg_installed(database::Database& db, const std::filesystem::path& data_dir,
                                            const AppHandle& handle);

// The command `ensure_ffmpeg`.
Result<std::string> ensure_ffmpeg(database::Database& db, AppHandle& handle);

}  // namespace quarnelle
