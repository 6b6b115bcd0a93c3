#pragma once
// The rows of `media_task`: one per piece of media made or taken in for a
// storyboard shot (kind "video", "tts" or "image"), with its provider, the
// vendor's job id while the job runs, the finished file and the failure text.
// Rows are never soft-deleted.
//
// Status: "pending" → "running" (video jobs accepted by the vendor) → one of
// the final "done", "failed", "cancelled". The updates carry no condition on
// the current status, so the last update of a row wins; their "whether a row
// changed" answers exist for tests, no caller needs them.
//
// Thread-safety: callable from any thread; each operation takes the database
// lock for its one statement.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "database/connection.h"
#include "services/media_tasks/media_task_record.h"
#include "shared/app_error.h"

namespace quarnelle {

// A new "pending" row; answers its id.
Result<std::int64_t> insert_media_task(AppState& state, std::int64_t shot_id, std::string_view kind,
                                       std::optional<std::int64_t> provider_id);
// "running" with the vendor's job id.
Result<bool> set_media_task_running(AppState& state, std::int64_t task_id, std::string_view external_task_id);
// "done" with the file's relative path; the error is cleared.
Result<bool> complete_media_task(AppState& state, std::int64_t task_id, std::string_view result_path);
// "failed" with the text shown to the user.
Result<bool> fail_media_task(AppState& state, std::int64_t task_id, std::string_view error);
// "cancelled" with the error "已取消".
Result<bool> cancel_media_task(AppState& state, std::int64_t task_id);

// The loader (lock held by the caller): the row, or none; callers word their
// own NotFound.
Result<std::optional<MediaTask>> load_media_task(database::Connection& connection, std::int64_t task_id);
// The shot's rows of one kind, newest first.
Result<std::vector<MediaTask>> list_media_tasks_for_shot(AppState& state, std::int64_t shot_id,
                                                         std::string_view kind);
// Every kind, for the chapter's live shots only, newest first.
Result<std::vector<MediaTask>> list_chapter_media_tasks(AppState& state, std::int64_t chapter_id);

// Only the newest "done" row of the shot and kind counts (false without one).
// External: it has no provider and a result path that is not blank, i.e. the
// media was imported or made locally, so batches leave it alone.
Result<bool> latest_done_media_is_external(AppState& state, std::int64_t shot_id, std::string_view kind);
// Finished: its result path is not blank (the provider is not looked at).
Result<bool> has_finished_media(AppState& state, std::int64_t shot_id, std::string_view kind);

}  // namespace quarnelle
