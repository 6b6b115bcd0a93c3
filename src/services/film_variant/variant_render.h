#pragma once
// Rendering a film variant on request. Renders run one at a time for the
// process, in request order; a request waits in the queue (its film task
// "pending") until the render lock is free and then for one of the machine's
// render slots (film/render_slots.h, shared with the chapter films; phase
// "queued" with its place as `current` while it waits there), and can be
// cancelled while it waits or at the pipeline's cancel checks. Progress goes
// to "film://variant-progress" as {variantId, taskId, phase, current, total}.
//
// Every way out of a request removes its registry entry, and the render's
// work folder (film_work/{chapter}_v{variant}) is removed after every
// assembly attempt.
//
// Thread-safety: runs on its command's task; blocks while queued and while
// ffmpeg runs.

#include <cstdint>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/film/film_records.h"
#include "shared/app_error.h"

namespace quarnelle {

Result<FilmTask> generate_variant_film(AppState& state, AppHandle& handle, std::int64_t variant_id);

}  // namespace quarnelle
