#pragma once
// The writing aids of the chapter editor (续写, 润色, 扩写, 卡文 and any free
// request): one streamed chat request whose text goes to the front end piece
// by piece on `ai://stream` ("delta" events, then one "done" with the whole
// text or one "error" with the failure's display text). The prompt comes
// from the work's content type with the story-bible context and the work's
// writing style when a work is named. One attempt: no retry, no circuit
// breaker, no usage row, nothing stored. A failure to choose the provider
// answers before any event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/ai/chat_messages.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

inline constexpr std::string_view kWritingAidStreamEvent = "ai://stream";

struct GenerateRequest {
  std::optional<std::int64_t> provider_id{};
  std::string action{};
  std::string content{};
  std::optional<std::string> instruction{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::int64_t> chapter_id{};
  std::optional<std::string> context{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::GenerateRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("action", &R::action), field("content", &R::content),
                       field("instruction", &R::instruction), field("project_id", &R::project_id),
                       field("chapter_id", &R::chapter_id), field("context", &R::context));

namespace quarnelle::ai {

// Fields provider_id, action, content, instruction, project_id, chapter_id,
// context; object or array form.
DecodeResult<GenerateRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<GenerateRequest>);

// The messages of a writing aid: the content type's writing-aid prompt over
// the story context (and the caller's supplementary setting under
// 【补充设定】), then the work's writing style. Never fails: a work that
// cannot be read gives the novel prompt without context.
ChatMessages build_writing_aid_messages(AppState& state, const GenerateRequest& request);

// Streams the aid; answers once the text is complete (the text itself only
// travels in the events).
Status generate_writing_aid(AppHandle& handle, AppState& state, const GenerateRequest& request);

}  // namespace quarnelle::ai
