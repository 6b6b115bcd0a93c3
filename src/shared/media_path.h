#pragma once
// Rules for media paths: files the program produces or imports live under the
// data directory, one folder per kind, and records name them by a path
// relative to that directory ("storyboard_images/12/a.png"). These checks
// decide which relative paths are acceptable and turn them into absolute paths
// that cannot leave the data directory, also through symbolic links.
//
// "/" and "\" both separate components in a relative media path; stored paths
// use "/". A first folder written with the prefix "dev-" counts as the folder
// without it.
//
// Thread-safety: pure functions apart from reading file metadata.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_error.h"

namespace quarnelle {

// The accepted media folders, in order.
inline constexpr std::array<std::string_view, 9> kMediaFolders = {
    "storyboard_images", "storyboard_videos", "storyboard_audios", "storyboard_films", "character_refs",
    "materials",         "project_covers",    "project_bgm",       "imported_media",
};

// The kept components of a relative path, or InvalidInput: "媒体路径为空",
// "媒体路径非法（含空字符）", "媒体路径非法（不允许绝对路径）",
// "媒体路径非法（不允许 .. 上跳）", "媒体路径非法（不允许盘符或冒号）".
Result<std::vector<std::string>> normalize_media_rel_path(std::string_view rel_path);

// The first component that is neither empty nor ".", without one leading
// "dev-"; empty when there is none.
std::string media_path_first_component(std::string_view rel_path);

// True when the first component names an accepted media folder (exact case).
bool is_media_artifact_path(std::string_view rel_path);

// normalize_media_rel_path accepts it and is_media_artifact_path is true.
bool is_allowed_media_path(std::string_view rel_path);

// The data directory joined with the normalised components. When the joined
// path exists (links followed) and its canonical form lies outside the
// canonical data directory: InvalidInput "媒体路径非法（指向应用数据目录之外）".
// The answer is the joined path, not the canonical one.
Result<std::filesystem::path> join_media_path_checked(const std::filesystem::path& data_dir,
                                                      std::string_view rel_path);

// Like join_media_path_checked, for paths inside a media folder only; an
// existing path (or link) must resolve into a media folder of the data
// directory. A path to a file still to be written resolves to its joined path.
// Errors: InvalidInput as above or "媒体路径不在媒体产物目录内（只接受
// storyboard_images/…、project_covers/… 这类产物路径）"; Io when an existing
// path cannot be resolved (a dangling link).
Result<std::filesystem::path> resolve_media_path(const std::filesystem::path& data_dir,
                                                 std::string_view rel_path);

// Whose a media file is, by the names the program gives its files:
// `storyboard_images`, `storyboard_videos`, `storyboard_audios`,
// `storyboard_films` and `imported_media` hold a folder per work
// ("storyboard_images/{work}/…"); `project_covers` and `project_bgm` hold
// files named "{work}_…"; `character_refs` holds files named "{character}_…".
// Ids are written in plain decimal (no sign, no leading zero).
struct MediaPathOwner {
  enum class Kind { Work, Character };
  Kind kind = Kind::Work;
  std::int64_t id = 0;
};
// None for a path normalize_media_rel_path refuses, for the shared
// `materials` library and for a path that does not follow those names.
std::optional<MediaPathOwner> media_path_owner(std::string_view rel_path);

// The file name's extension, lower-cased, is png, jpg, jpeg, webp, gif or bmp.
bool has_image_extension(std::string_view path);

// The file starts with a PNG, JPEG, WebP (12 bytes needed) or BMP signature.
// Unreadable files read as false.
bool sniff_image_file(const std::filesystem::path& file);

// The first component is `materials`.
bool is_materials_folder_path(std::string_view rel_path);

// A live image candidate of a shot as is_material_media_path needs it.
struct MediaCandidate {
  std::string path;
  std::string source;
};

// True when the path lies in the material library, or is a copy of a material
// picture imported for the shot: in `imported_media`, a file name made of
// stamps of at least five digits each followed by "_", then "mat_" and an
// image extension, and one of the shot's live candidates (from
// `load_live_candidates`) has that path (both trimmed) and the source
// "import". A failure to load the candidates reads as false.
bool is_material_media_path(std::string_view rel_path,
                            const std::function<Result<std::vector<MediaCandidate>>()>& load_live_candidates);

}  // namespace quarnelle
