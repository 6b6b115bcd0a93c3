#pragma once
// Streamed chapter writing: the whole text of one chapter written by the chat
// model and streamed on `ai://chapter-stream` as it arrives ("delta" events,
// then one "done" with the final text or one "error" with the failure's
// display text). The chapter's current text is saved as a version
// ("ai_chapter") first; for novels a revision pass against the story bible
// follows unless `auto_revise` is false. The final text is returned; putting
// it into the chapter is the editor's business.
//
// Up to three attempts behind the circuit breaker: a retryable failure is
// tried again after the back-off only while no text of that attempt has
// arrived, so the text shown is never followed by a second copy.
// Failures before the stream (provider, chapter read) send no event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_handle.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/chat_messages.h"
#include "shared/app_error.h"
#include "shared/events.h"

namespace quarnelle::ai {

inline constexpr std::string_view kChapterStreamEvent = "ai://chapter-stream";

struct ChapterMessages {
  std::string content_key;  // the work's content type, "novel" when unknown
  ChatMessages messages;
};

// The messages of one chapter (also used by chapter candidates and whole-book
// generation): the writing context, the content type's chapter prompt, the
// bound product's facts for product works, the work's writing style. Never
// fails.
ChapterMessages build_chapter_messages(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                       std::string_view title, std::string_view extra_request);

// The events go out through `handle`; back-off waits run on its runtime's clock.
Result<std::string> generate_chapter(AppHandle& handle, AppState& state, const ChapterGenRequest& request);

}  // namespace quarnelle::ai
