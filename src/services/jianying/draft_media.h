#pragma once
// The media files of a chapter's shots as a JianYing draft refers to them:
// absolute paths inside the data directory (nothing is copied), checked
// against the media folder rules, with a warning for the user when a stored
// path is refused.
//
// Thread-safety: any thread; the lookups take the database lock per query
// and may run ffmpeg.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/jianying/freeze_frames.h"

namespace quarnelle::jianying {

// None for an absent or blank stored path; else the media path of the trimmed
// text. A refused path is logged and adds the warning
// "{owner}：{kind}的路径不在媒体产物目录内，已按缺失处理（未写入草稿）". Whether the
// file exists is not tested.
std::optional<std::filesystem::path> resolve_draft_media(const std::filesystem::path& data_dir,
                                                         const std::optional<std::string>& stored_path,
                                                         std::string_view kind_label, std::string_view owner_label,
                                                         std::vector<std::string>& warnings);

// A finished video task whose result is a picture file: shown as a still when
// it resolves, its content is a picture, it is not an animated PNG, and it
// decodes (through ffmpeg when available, else the picture decoders).
bool is_usable_still_picture(const std::filesystem::path& data_dir, std::string_view stored_path,
                             FfmpegLookup& ffmpeg);

// What the audio probe reads, in seconds; none when it reads nothing.
std::optional<double> probe_audio_seconds(const std::filesystem::path& file);

// The file name of `path`, or `fallback` when it has none.
std::string material_name(const std::filesystem::path& path, std::string_view fallback);

}  // namespace quarnelle::jianying
