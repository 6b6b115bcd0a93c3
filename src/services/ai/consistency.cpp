#include "services/ai/consistency.h"

#include <fmt/format.h>

#include "services/ai/answer_records.h"
#include "services/ai/json_answer.h"
#include "services/ai/task_prompts.h"
#include "services/ai/writing_context.h"
#include "services/chapters/chapters.h"
#include "services/providers/chat_provider.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

// The chapter to examine: live, with text.
Result<Chapter> chapter_with_text(AppState& state, std::int64_t chapter_id, std::string_view blank_message) {
  QN_TRY(auto chapter, get_chapter(state, chapter_id));
  if (is_blank(chapter.content)) return fail(AppError::invalid_input(std::string(blank_message)));
  return chapter;
}

// The context of the chapter's place in the book, then the block.
std::string examined_text_message(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                  std::string_view heading, std::string_view text) {
  std::string user;
  auto context = writing_context_or_empty(state, chapter_context_options(project_id, chapter_id));
  if (auto trimmed = trim_unicode_whitespace(context); !trimmed.empty()) user = std::string(trimmed) + "\n\n";
  user += heading;
  user += trim_unicode_whitespace(text);
  return user;
}

Result<ReviewItem> read_review_item(const nlohmann::ordered_json& object, const StrictJsonDocument* document) {
  ReviewItem item;
  QN_CHECK(read_text_field(object, "level", item.level, document));
  QN_CHECK(read_text_field(object, "location", item.location, document));
  QN_CHECK(read_text_field(object, "issue", item.issue, document));
  QN_CHECK(read_text_field(object, "suggestion", item.suggestion, document));
  return item;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ConflictItem& item) { write_record_json(out, item); }

void to_json(nlohmann::ordered_json& out, const ReviewItem& item) { write_record_json(out, item); }

Result<ConflictItem> read_conflict_item(const nlohmann::ordered_json& object, const StrictJsonDocument* document) {
  QN_CHECK(require_json_object(object, document));
  ConflictItem item;
  QN_CHECK(read_text_field(object, "setting", item.setting, document));
  QN_CHECK(read_text_field(object, "category", item.category, document));
  QN_CHECK(read_text_field(object, "location", item.location, document));
  QN_CHECK(read_text_field(object, "issue", item.issue, document));
  QN_CHECK(read_text_field(object, "suggestion", item.suggestion, document));
  return item;
}

DecodeResult<ConflictItem> decode_record(const nlohmann::ordered_json& value, RecordTag<ConflictItem>) {
  auto item = read_conflict_item(value, nullptr);
  if (!item) return std::unexpected(std::move(item.error().text));
  return std::move(*item);
}

Result<std::vector<ConflictItem>> read_conflict_items(std::string_view text) {
  return read_answer_array<ConflictItem>(text, read_conflict_item);
}

Result<std::vector<ReviewItem>> read_review_items(std::string_view text) {
  return read_answer_array<ReviewItem>(text, read_review_item);
}

Result<std::vector<ConflictItem>> check_consistency(AppState& state, Clock& clock, const ReviewRequest& request,
                                                    CancelFlagView cancel) {
  QN_TRY(auto chapter, chapter_with_text(state, request.chapter_id, "本章还没有正文，无法做一致性检查"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  return check_text_consistency(clock, provider.config, state, request.project_id, request.chapter_id, chapter.content,
                                cancel);
}

Result<std::vector<ConflictItem>> check_text_consistency(Clock& clock, const brenlow::ChatProviderConfig& config,
                                                         AppState& state, std::int64_t project_id,
                                                         std::int64_t chapter_id, std::string_view text,
                                                         CancelFlagView cancel) {
  ChatMessages messages{
      make_system_pair(prompts::kConsistencyChecker),
      make_user_message(examined_text_message(state, project_id, chapter_id, "【待检正文】\n", text))};
  return value_or_cancelled(request_json_answer<std::vector<ConflictItem>>(
      clock, config, messages, {"一致性检查", 0.2f, JsonShape::Array, cancel, "冲突条目的 JSON 数组"},
      read_conflict_items));
}

Result<std::vector<ReviewItem>> review_chapter(AppState& state, Clock& clock, const ReviewRequest& request,
                                               CancelFlagView cancel) {
  QN_TRY(auto chapter, chapter_with_text(state, request.chapter_id, "本章还没有正文，无法审校"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  ChatMessages messages{make_system_pair(prompts::kChapterReview),
                        make_user_message(examined_text_message(state, request.project_id, request.chapter_id,
                                                                "【待审校正文】\n", chapter.content))};
  return value_or_cancelled(request_json_answer<std::vector<ReviewItem>>(
      clock, provider.config, messages, {"审校结果", 0.3f, JsonShape::Array, cancel, "审校意见的 JSON 数组"},
      read_review_items));
}

}  // namespace quarnelle::ai
