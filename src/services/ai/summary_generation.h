#pragma once
// Summaries of all chapters: one background run gives every live chapter of a
// work that has text but no summary a summary of one or two sentences (the
// index of earlier events that the writing context puts before later
// chapters), one chapter after another, reporting on `ai://summary-gen`
// (BookGenProgress: "writing", "done", "chapter_failed", then one closing
// "cancelled" or "ended"). A model failure of one chapter is never fatal and
// is not retried. One run at a time, guarded by `summary_gen_running`; the
// cancel flag is read before each chapter.
//
// A run that cannot go on outside a chapter's model call (no provider,
// nothing to summarise, a database failure) still closes with "ended"
// carrying the reason and logs it, so the front end never waits for ever.

#include <cstdint>
#include <vector>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/ai/book_generation.h"
#include "services/chapters/chapter_records.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// The ids of the chapters whose content is not blank and whose summary is
// (both trimmed of Unicode white space), in the given order.
std::vector<std::int64_t> chapters_awaiting_summary(const std::vector<Chapter>& chapters);

// InvalidInput "已有批量摘要在进行中" while a run holds the flag; otherwise
// clears the cancel flag, starts the run on the handle's runtime and returns.
Status start_summary_generation(AppHandle& handle, AppState& state, std::int64_t project_id);

// Asks a running summary run to stop; harmless when none runs.
void cancel_summary_generation(AppState& state);

// The run on the calling thread (the caller holds the running flag).
Result<BookGenOutcome> run_summary_generation(AppHandle& handle, AppState& state, std::int64_t project_id);

}  // namespace quarnelle::ai
