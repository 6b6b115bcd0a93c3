#pragma once
// Checking a chapter's finished pictures against the files on disk: a shot
// marked "done" whose picture file is missing, not a regular file, outside the
// data directory or shorter than 1024 bytes (cut short by a full disk or an
// interrupted write) is set back to "failed" without a picture, so the user
// can generate it again or pick another candidate (candidates stay).

#include <cstdint>
#include <filesystem>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

// A picture file shorter than this is taken as damaged.
inline constexpr std::uintmax_t kMinSoundPictureBytes = 1024;

// Answers the number of shots set back. For each one the finished "image"
// media tasks of the shot are failed with the text
// "出图文件缺失或损坏（0 字节/内容不完整），已标为失败，请重新出图" and a
// warning is logged; failures of these repair steps are ignored and the shot
// still counts. Only loading the chapter's shots can fail.
Result<std::uint64_t> reconcile_chapter_images(AppState& state, const std::filesystem::path& data_dir,
                                               std::int64_t chapter_id);

}  // namespace quarnelle
