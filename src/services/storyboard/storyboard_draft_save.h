#pragma once
// Saving a drafted storyboard (from AI generation, the storyboard import or an
// AI client) into a chapter: every draft becomes one appended shot, all in one
// transaction, optionally replacing the chapter's live shots.
//
// Rules:
//   - source: the trimmed `source`, "ai" when blank; it must be ai, user or
//     import. Drafts saved as "ai" lose their notes and video prompt.
//   - replace with no drafts clears the chapter only for source "ai"; for any
//     other source it is refused and nothing changes, so an empty import can
//     never wipe a chapter.
//   - a draft's point_id is kept only when it is a live selling point of the
//     product bound to the work; others are dropped silently.
//   - a draft without a visual kind whose image prompt reads "【实拍】…" is
//     saved with the visual kind 实拍 and the rest as its prompt.
//   - any failure rolls the whole save back: the old shots stay live.
// Replaced shots are only soft-deleted; their candidates, media tasks and files
// stay.
//
// Thread-safety: callable from any thread. The checks take the database lock
// one by one; the writes run in one transaction under one hold of the lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "services/storyboard/storyboard_inputs.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Answers the number of shots inserted. Errors: the source refusal of
// validate_shot_source, those of ensure_chapter_in_project, InvalidInput
// "没有可导入的分镜，已取消（替换本章不会清空现有分镜）", database errors.
Result<std::size_t> save_storyboard_from_draft(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                               const std::vector<ShotDraft>& drafts, bool replace,
                                               const std::optional<std::string>& source);

// save_storyboard_from_draft, then the chapter's live shots in storyboard
// order (what the front end shows after a save).
Result<std::vector<StoryboardShot>> save_storyboard_and_list(AppState& state, std::int64_t project_id,
                                                             std::int64_t chapter_id,
                                                             const std::vector<ShotDraft>& drafts, bool replace,
                                                             const std::optional<std::string>& source);

// The shot input a draft is saved as (the visual-kind and field rules above);
// `kept_point_id` is the draft's point id when it passed the product check.
StoryboardShotInput shot_input_from_draft(const ShotDraft& draft, std::int64_t project_id, std::int64_t chapter_id,
                                          const std::string& source, std::optional<std::int64_t> kept_point_id);

}  // namespace quarnelle
