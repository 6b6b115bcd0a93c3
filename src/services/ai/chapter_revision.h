#pragma once
// Chapter revision: the model rewrites a stored chapter so that a given list
// of problems disappears and nothing else changes. The chapter's text is saved
// as a version ("ai_revise") before the model is asked; the revised text is
// returned, never written into the chapter. No usage, no event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/protocol/chat.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/chat_messages.h"
#include "services/ai/consistency.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

struct ReviseRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::vector<ConflictItem> conflicts{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::ReviseRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("chapter_id", &R::chapter_id),
                       field("conflicts", &R::conflicts));

namespace quarnelle::ai {

// Fields provider_id, project_id, chapter_id, conflicts; object or array form.
DecodeResult<ReviseRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ReviseRequest>);

// NotFound "章节 '{}' 不存在"; InvalidInput "本章还没有正文，无法修复", then
// "没有需要修复的问题"; the provider errors; a snapshot whose failure is
// ignored; one generation (0.4, 8192 tokens, two attempts); Custom
// "修复返回空内容，请重试" for a blank answer. The answer is returned untrimmed.
Result<std::string> revise_chapter(AppState& state, Clock& clock, const ReviseRequest& request);

// [reviser prompt, context + 【本章正文】 + content + 【待修正的问题】 list].
ChatMessages build_revise_messages(std::string_view context, std::string_view title, std::string_view content,
                                   const std::vector<ConflictItem>& conflicts);

// The revision pass after chapter writing: checks `text` against the story
// bible and, when conflicts are found, asks once for a revised text. Never
// fails: any failure or a blank answer keeps `text` (and logs why).
std::string revise_generated_chapter(AppState& state, Clock& clock, const brenlow::ChatProviderConfig& config,
                                     std::int64_t project_id, std::int64_t chapter_id, std::string_view title,
                                     std::string text);

}  // namespace quarnelle::ai
