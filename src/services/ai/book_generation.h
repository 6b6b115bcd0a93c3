#pragma once
// Whole-book generation: one background run writes every live chapter of a
// work that has an outline and no text yet, strictly one after another,
// reporting on `ai://book-gen` (BookGenProgress: "writing", "done",
// "chapter_failed", then one closing "failed", "cancelled" or "ended").
//
// Each chapter is streamed from the chat model (three attempts behind the
// circuit breaker, retryable failures after 1-2 s and 2-4 s), saved whole
// (partial text is never stored), revised once against the story bible for
// novels when asked, and summarised for the context of later chapters. A
// written chapter has text, so a later run continues with the empty ones.
//
// One run at a time: `start_book_generation` takes `book_gen_running` with
// one atomic exchange and answers at once; the run clears the flag as its
// very last act. The cancel flag is read before each chapter, at the start of
// each attempt and after each text piece.
//
// A run that cannot go on outside a chapter's writing (no provider, nothing
// to write, a database failure) still closes with "failed" carrying the
// reason and logs it, so the front end never waits for ever.

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/chapters/chapter_records.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

struct BookGenOptions {
  std::int64_t project_id = 0;
  bool skip_failed = false;
  bool auto_revise = false;
};

// What a run that was not stopped by an error went through.
struct BookGenOutcome {
  std::vector<std::int64_t> todo;
  std::size_t written = 0;
  std::vector<std::int64_t> failed;
  bool cancelled = false;
  std::string content_key;
};

// The ids of the chapters whose content is blank and whose outline is not
// (both trimmed of Unicode white space), in the given order.
std::vector<std::int64_t> chapters_awaiting_text(const std::vector<Chapter>& chapters);

// InvalidInput "已有全本生成在进行中" while a run holds the flag; otherwise
// clears the cancel flag, starts the run on the handle's runtime and returns.
Status start_book_generation(AppHandle& handle, AppState& state, std::int64_t project_id, bool skip_failed,
                             bool auto_revise);

// Asks a running generation to stop; harmless when none runs.
void cancel_book_generation(AppState& state);

// The run itself, on the calling thread (the caller holds the running flag;
// the run releases it). Errors are those that ended the run outside a
// chapter's writing, already reported as "failed".
Result<BookGenOutcome> run_book_generation(AppHandle& handle, AppState& state, const BookGenOptions& options);

}  // namespace quarnelle::ai
