#pragma once
// Outline generation: an author's premise and preferences turned into the
// outline of a whole work in the line format of the content type's prompt,
// streamed to the front end on `ai://outline-stream` as it arrives: "delta"
// events, then one "done" with the whole text or one "error" with the
// failure's display text. No event is sent when choosing the provider fails.
// One attempt: no retry, no back-off, no circuit breaker. Nothing is stored.

#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"
#include "shared/events.h"

namespace quarnelle::ai {

inline constexpr std::string_view kOutlineStreamEvent = "ai://outline-stream";

// The events go out through `handle`. A set `cancel` flag drops the stream
// (Cancelled; an "error" event is sent).
Result<std::string> generate_outline(AppHandle& handle, AppState& state, const OutlineRequest& request,
                                     CancelFlagView cancel = nullptr);

}  // namespace quarnelle::ai
