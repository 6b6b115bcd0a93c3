#pragma once
// The statements on `film_task`: one row per attempt to assemble a film,
// chapter films (no variant) and variant films alike. Each takes the shared
// database lock for its one statement; the updates do not report whether a
// row matched.
//
// Thread-safety: any thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "services/film/film_records.h"
#include "shared/app_error.h"

namespace quarnelle {

Result<std::int64_t> insert_film_task(AppState& state, std::int64_t project_id, std::int64_t chapter_id);
Result<std::int64_t> insert_variant_film_task(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                              std::int64_t variant_id);
Status mark_film_task_running(AppState& state, std::int64_t task_id);
Status fail_film_task(AppState& state, std::int64_t task_id, std::string_view error);
Status complete_film_task(AppState& state, std::int64_t task_id, std::string_view result_path);
Status set_film_task_fingerprint(AppState& state, std::int64_t task_id, std::string_view fingerprint);

// The chapter's tasks without a variant, newest first (command
// `list_film_tasks`).
Result<std::vector<FilmTask>> find_latest_chapter_film(AppState& state, std::int64_t chapter_id);
// A variant's tasks, newest first.
Result<std::vector<FilmTask>> list_variant_film_tasks(AppState& state, std::int64_t variant_id);

}  // namespace quarnelle
