#pragma once
// Small JPEG thumbnails of candidate pictures for the front end's galleries.
//
// Thread-safety: callable from any thread; the database lock is taken only to
// look up the candidate.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::uint32_t kDefaultThumbnailEdge = 256;
inline constexpr std::uint64_t kThumbnailDecodeLimit = std::uint64_t{128} * 1024 * 1024;

// `requested` (256 when absent) clamped to 32…1024.
std::uint32_t thumbnail_edge(std::optional<std::uint32_t> requested);

// The picture scaled to fit an edge × edge square, keeping its proportions
// (both sides × min(edge/width, edge/height), rounded, at least 1; smaller
// pictures are enlarged), as "data:image/jpeg;base64,{}" of an RGB JPEG of
// quality 78 (alpha dropped). Errors: NotFound "候选图 '{}' 不存在或已删除";
// the media path rules' refusal; NotFound "文件已丢失"; Io when unreadable;
// InvalidInput "图片像素过大，无法生成缩略图" (over 128 MiB decoded) or
// "图片无法解码：{}"; Custom "缩略图编码失败：{}".
Result<std::string> read_shot_image_thumb(AppState& state, const std::filesystem::path& data_dir,
                                          std::int64_t image_id, std::optional<std::uint32_t> max_edge);

}  // namespace quarnelle
