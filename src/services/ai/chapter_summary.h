#pragma once
// The stored chapter summary: one or two sentences that keep the key
// characters, the turning point and any new setting, written for the
// 【前文脉络】 of later chapters. The only AI task of its kind that stores.
//
// Thread-safety: callable from any thread; the lock is held for the chapter
// load and the UPDATE only, never across the model call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "services/ai/chat_messages.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// NotFound "章节 '{}' 不存在"; InvalidInput "本章还没有正文，无法生成摘要" (before
// any provider lookup); then one chat request (0.3, at most 200 tokens, no
// retry). Stores and answers the trimmed answer. A set `cancel` flag gives
// the request up (Cancelled, nothing stored).
Result<std::string> summarize_chapter(AppState& state, std::int64_t chapter_id, std::optional<std::int64_t> provider_id,
                                      CancelFlagView cancel = nullptr);

// [system, user]: the title and the text cut to 4000 characters.
ChatMessages build_chapter_summary_prompt(std::string_view title, std::string_view text);

// Stores the summary of a live chapter; a deleted or missing one is left
// alone without error.
Status update_chapter_summary(AppState& state, std::int64_t chapter_id, std::string_view summary);

}  // namespace quarnelle::ai
