#pragma once
// Reading single shots and candidates, and the one statement that sets a
// shot's current picture. The chapter's shot list and a shot's candidate list
// are load_chapter_shots / load_shot_images (services/record_loaders.h).
//
// The `query_` forms run on a connection whose lock the caller holds (inside
// its transaction); the others take the database lock for their statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "database/connection.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live shot, or none; callers word their own NotFound.
Result<std::optional<StoryboardShot>> query_storyboard_shot(database::Connection& connection, std::int64_t shot_id);
Result<std::optional<StoryboardShot>> load_storyboard_shot(AppState& state, std::int64_t shot_id);

// NotFound "分镜 '{}' 不存在" when no live shot has the id.
AppError shot_not_found(std::int64_t shot_id);
Result<StoryboardShot> load_storyboard_shot_or_not_found(AppState& state, std::int64_t shot_id);

// The live candidate with the id, or none.
Result<std::optional<ShotImage>> load_shot_image(AppState& state, std::int64_t image_id);

// The newest live candidate of the shot whose path is exactly `path` (no
// trimming, case-sensitive), or none.
Result<std::optional<ShotImage>> query_shot_image_by_path(database::Connection& connection, std::int64_t shot_id,
                                                          std::string_view path);
Result<std::optional<ShotImage>> find_shot_image_by_path(AppState& state, std::int64_t shot_id,
                                                         std::string_view path);

// Sets image_path, status and seed of the live shot (none writes NULL) and
// refreshes updated_at; true when a row changed.
Result<bool> update_shot_current_image(AppState& state, std::int64_t shot_id, const std::optional<std::string>& path,
                                       std::string_view status, const std::optional<std::string>& seed);

}  // namespace quarnelle
