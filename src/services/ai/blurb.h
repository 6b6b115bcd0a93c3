#pragma once
// The blurb suggestion: a title, a genre and a one-sentence summary for a
// whole work, from the text of its chapters, with the prompt of the work's
// content type. Nothing is stored.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

struct BlurbDraft {
  std::string title;
  std::string genre;
  std::string summary;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::BlurbDraft, field("title", &R::title), field("genre", &R::genre),
                 field("summary", &R::summary));

namespace quarnelle::ai {

// title, genre, summary.
void to_json(nlohmann::ordered_json& out, const BlurbDraft& draft);

// One JSON object; each field takes any value as its text form; a key given
// twice makes the answer unreadable.
Result<BlurbDraft> read_blurb_draft(std::string_view text);

// NotFound "作品 '{}' 不存在"; InvalidInput "作品还没有正文，无法生成简介" (before
// any provider lookup); the answer read with one repair round (label 作品信息).
// A set `cancel` flag gives the model's request up (Cancelled).
Result<BlurbDraft> suggest_blurb(AppState& state, Clock& clock, const BlurbRequest& request,
                                 CancelFlagView cancel = nullptr);

}  // namespace quarnelle::ai
