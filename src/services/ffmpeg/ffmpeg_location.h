#pragma once
// Which ffmpeg the program runs: the copy installed into the data
// directory's bin/ffmpeg first, else the one on the search path.
//
// Thread-safety: any thread; resolve_ffmpeg and ffmpeg_status block while
// "ffmpeg -version" runs (there is no cache).

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

struct ResolvedFfmpeg {
  // The installed copy's full path, or the bare word "ffmpeg".
  std::string path;
  // "bundled" or "system".
  std::string source;
};

struct FfmpegStatus {
  bool installed = false;
  std::string path;
  std::string source;  // "bundled", "system" or "none"
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FfmpegStatus, field("installed", &R::installed), field("path", &R::path),
                 field("source", &R::source));

namespace quarnelle {

// installed, path, source.
void to_json(nlohmann::ordered_json& out, const FfmpegStatus& status);

// <data dir>/bin/ffmpeg.
std::filesystem::path installed_ffmpeg_path(const std::filesystem::path& data_dir);

// A regular file at bin/ffmpeg (links followed; whether it runs is not
// checked), else "ffmpeg -version" on the search path exiting with 0, else
// none.
std::optional<ResolvedFfmpeg> resolve_ffmpeg(const std::filesystem::path& data_dir);

FfmpegStatus ffmpeg_status(const std::filesystem::path& data_dir);

}  // namespace quarnelle
