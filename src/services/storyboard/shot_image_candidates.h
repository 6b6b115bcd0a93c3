#pragma once
// The candidate pictures of a shot and its current one. Every picture made or
// imported for a shot is a live `shot_image` row; the shot's image_path names
// the current one (matched by exact path text), with its seed and status
// "done". A shot may still carry a picture that no candidate records (from
// before candidates were kept): listing or switching records it first, so it
// is never lost. Picture files are never deleted here.
//
// Thread-safety: callable from any thread. delete_shot_image holds the
// database lock for its whole transaction; the others take it per statement.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The shot's live candidates, oldest first, after recording an unrecorded
// current picture. NotFound "分镜 '{}' 不存在".
Result<std::vector<ShotImage>> list_shot_images(AppState& state, std::int64_t shot_id);

// Makes a live candidate of the shot its current picture and answers the
// shot. Errors: NotFound "分镜 '{}' 不存在" / "候选图 '{}' 不存在或已删除";
// InvalidInput "该候选图不属于此分镜" and
// "候选图文件已不存在或路径无效，无法设为当前图".
Result<StoryboardShot> set_current_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                              std::int64_t shot_id, std::int64_t image_id);

// Soft-deletes a candidate and answers its shot. When it was the current
// picture, the newest remaining candidate whose file still exists becomes
// current ("done", its seed); with none the shot goes back to "pending"
// without a picture. NotFound "候选图 '{}' 不存在或已删除", or "分镜 '{}' 不存在"
// when the shot is gone (the deletion stays).
Result<StoryboardShot> delete_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                         std::int64_t image_id);

// Where the shot's current picture came from: none without one (blank
// image_path), else the source of the candidate with that path, or "ai" when no
// live candidate records it.
Result<std::optional<std::string>> current_image_source(AppState& state, const StoryboardShot& shot);

// Records the shot's current picture as an "ai" candidate (its prompt and
// seed, no provider) when no live candidate has that path; the shot row is not
// changed.
Status ensure_current_image_candidate(AppState& state, const StoryboardShot& shot);

// True when the stored path stays inside the data directory and names an
// existing regular file (links followed); any failure reads as false.
bool candidate_file_exists(const std::filesystem::path& data_dir, std::string_view stored_path);

// The absolute file of a stored media path, or none when the media path rules
// refuse it: the refusal is logged as a warning naming `label` (the kind of
// file, such as "视频" or "配音") and callers treat the file as missing. The
// file's existence is not checked.
std::optional<std::filesystem::path> resolve_stored_media_path(const std::filesystem::path& data_dir,
                                                               std::string_view stored_path, std::string_view label);

}  // namespace quarnelle
