#pragma once
// The recycle bin of works and the work's music volume: listing binned works,
// restoring one, erasing one with everything that belongs to it.

#include <cstdint>
#include <vector>

#include "core/state.h"
#include "services/projects/project_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Binned works, most recently binned first.
Result<std::vector<Project>> list_deleted_projects(AppState& state);

// NotFound "工程 '{}' 不存在或未在回收站" when the id names no binned work.
Status restore_project(AppState& state, std::int64_t project_id);

// In one transaction, deletes the work's media tasks, shot images, chapter
// versions, shots, film tasks, film variants, chapters, characters,
// worldbuilding, timeline, compliance ignores and finally the work; any
// failure rolls all of it back. The work need not be binned; no file is
// removed. NotFound "工程 '{}' 不存在" when no work row was deleted.
Status hard_delete_project(AppState& state, std::int64_t project_id);

// Clamped to 0.0–1.0. NotFound "作品 '{}' 不存在".
Status set_project_bgm_volume(AppState& state, std::int64_t project_id, double volume);

}  // namespace quarnelle
