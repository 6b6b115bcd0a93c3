#pragma once
// The shots of a chapter's storyboard: create, edit, soft-delete, clear and
// reorder them, and tell whether a work already has AI pictures. Saving a
// whole AI or imported draft is storyboard_draft_save.h.
//
// Positions and numbers are never kept dense: a new shot goes after the
// chapter's largest live `order_index` (0 in an empty chapter) with `shot_no`
// = `order_index` + 1 unless given; deleting or reordering renumbers nothing.
// A shot's `source` is "ai", "user", "import" or "legacy"; "legacy" marks the
// shots that existed before sources were kept, and nothing here writes it or
// changes it.
//
// Thread-safety: callable from any thread; each operation takes the database
// lock for its own statements (reorder for its whole loop).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "database/connection.h"
#include "database/database.h"
#include "services/storyboard/storyboard_inputs.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The sources a caller may ask for, in the order the refusal lists them.
inline constexpr std::string_view kWritableShotSources[] = {"ai", "user", "import"};

// The source text trimmed of Unicode white space ("" when absent).
std::string trimmed_shot_source(const std::optional<std::string>& source);

// Passes an absent or blank source and the writable ones (exact case);
// otherwise InvalidInput "分镜来源「{}」无效，只能是 ai / user / import" with
// the trimmed text.
Status validate_shot_source(const std::optional<std::string>& source);

// NotFound "分镜 '{}' 不存在".
AppError shot_not_found(std::int64_t shot_id);

// The chapter's live shots, by order_index, then id; a row that cannot be
// read is left out and logged (readable_rows.h).
Result<std::vector<StoryboardShot>> list_storyboard_shots(database::Database& db, std::int64_t chapter_id);

// The live shot; NotFound "分镜 '{}' 不存在".
Result<StoryboardShot> get_storyboard_shot(AppState& state, std::int64_t shot_id);

// Sets image_path, status and seed of the live shot (none writes NULL) and
// refreshes updated_at; true when a row changed.
Result<bool> update_shot_current_image(AppState& state, std::int64_t shot_id, const std::optional<std::string>& path,
                                       std::string_view status, const std::optional<std::string>& seed);

// Inserts one shot on a connection whose lock the caller holds (inside its
// transaction, so the appended position sees the transaction's own rows).
// Absent texts are stored empty, absent characters as "[]", a blank source as
// "ai"; picture state and time stamps take the column defaults. Checks
// nothing. Answers the new id.
Result<std::int64_t> insert_storyboard_shot_row(database::Connection& connection, const StoryboardShotInput& input);
// The same under the database lock.
Result<std::int64_t> insert_storyboard_shot(AppState& state, const StoryboardShotInput& input);

// Checks that the chapter belongs to the work (ensure_chapter_in_project) and
// the source; a blank source is stored as "user". Answers the new id.
Result<std::int64_t> create_storyboard_shot(AppState& state, const StoryboardShotInput& input);

// Rewrites a live shot from `input`: scene, shot_type, characters, action,
// dialogue, narration, image_prompt, negative_prompt and notes always (absent
// ones emptied); shot_no, the camera fields, speaker, visual_kind,
// video_prompt and point_id only when given; the source when a non-blank one
// is given and the stored one is not "legacy". Asking to change the source of
// a legacy shot is refused (InvalidInput). The work, chapter, position and
// picture state never change here. NotFound "分镜 '{}' 不存在".
Status update_storyboard_shot(AppState& state, std::int64_t shot_id, const StoryboardShotInput& input);

// Soft-deletes one live shot; NotFound "分镜 '{}' 不存在". Its candidates,
// media tasks and files stay.
Status delete_storyboard_shot(AppState& state, std::int64_t shot_id);

// Soft-deletes every live shot of the chapter; answers how many (0 for an
// empty or unknown chapter).
Result<std::uint64_t> clear_chapter_storyboard(AppState& state, std::int64_t chapter_id);
// The same statement on a connection whose lock the caller holds.
Result<std::uint64_t> clear_chapter_storyboard_rows(database::Connection& connection, std::int64_t chapter_id);

// Gives each listed id its position in the list as `order_index`, where it is
// a live shot of the chapter; other ids are passed over. No transaction: a
// failure keeps the updates made before it.
Status reorder_storyboard_shots(AppState& state, std::int64_t chapter_id, const std::vector<std::int64_t>& ids);

// True when a live character of the work has a reference picture, or a live
// shot has a live AI candidate, or a picture path with no live candidate at
// all (a picture from before candidates were kept). Imported pictures alone
// never count.
Result<bool> project_has_images(AppState& state, std::int64_t project_id);

}  // namespace quarnelle
