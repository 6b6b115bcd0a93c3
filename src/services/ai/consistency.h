#pragma once
// The consistency check (the hard conflicts between a chapter and the story
// bible) and the chapter review (an editor's findings against the story bible
// and the earlier chapters). Neither stores anything or records usage. A
// chapter without text is refused before any provider is looked at; a writing
// context that cannot be built is left out. Answers are read with one repair
// round (labels "一致性检查" and "审校结果").
//
// Thread-safety: callable from any thread; the database lock is taken only for
// the reads, never across the model call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/protocol/chat.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"
#include "shared/strict_json.h"

namespace quarnelle::ai {

struct ConflictItem {
  std::string setting{};
  std::string category{};
  std::string location{};
  std::string issue{};
  std::string suggestion{};
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::ConflictItem, field("setting", &R::setting), field("category", &R::category),
                 field("location", &R::location), field("issue", &R::issue), field("suggestion", &R::suggestion));

namespace quarnelle::ai {

struct ReviewItem {
  std::string level{};
  std::string location{};
  std::string issue{};
  std::string suggestion{};
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::ReviewItem, field("level", &R::level), field("location", &R::location),
                 field("issue", &R::issue), field("suggestion", &R::suggestion));

namespace quarnelle::ai {

// Keys in field order.
void to_json(nlohmann::ordered_json& out, const ConflictItem& item);
void to_json(nlohmann::ordered_json& out, const ReviewItem& item);

// One object: every field optional, a string when present.
Result<ConflictItem> read_conflict_item(const nlohmann::ordered_json& object, const StrictJsonDocument* document);
// The same rules for a conflict handed back by the front end (read by hand:
// those rules are the model answer's, not the table's strict reader).
DecodeResult<ConflictItem> decode_record(const nlohmann::ordered_json& value, RecordTag<ConflictItem>);
Result<std::vector<ConflictItem>> read_conflict_items(std::string_view text);
Result<std::vector<ReviewItem>> read_review_items(std::string_view text);

// NotFound "章节 '{}' 不存在"; InvalidInput "本章还没有正文，无法做一致性检查".
// A set `cancel` flag gives the model's request up (Cancelled).
Result<std::vector<ConflictItem>> check_consistency(AppState& state, Clock& clock, const ReviewRequest& request,
                                                    CancelFlagView cancel = nullptr);

// The heart of the check, on any text (also the revision after chapter
// writing): the chapter sets the place in the book for the context.
Result<std::vector<ConflictItem>> check_text_consistency(Clock& clock, const brenlow::ChatProviderConfig& config,
                                                         AppState& state, std::int64_t project_id,
                                                         std::int64_t chapter_id, std::string_view text,
                                                         CancelFlagView cancel = nullptr);

// NotFound "章节 '{}' 不存在"; InvalidInput "本章还没有正文，无法审校".
Result<std::vector<ReviewItem>> review_chapter(AppState& state, Clock& clock, const ReviewRequest& request,
                                               CancelFlagView cancel = nullptr);

}  // namespace quarnelle::ai
