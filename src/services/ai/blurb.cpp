#include "services/ai/blurb.h"

#include <fmt/format.h>

#include "services/ai/answer_records.h"
#include "services/ai/json_answer.h"
#include "services/chapters/chapter_queries.h"
#include "services/content_type/content_type.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/providers/chat_provider.h"
#include "services/story_bible/story_bible_seeds.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

// The texts of the live chapters in reading order, trimmed, empty ones left
// out, joined by a blank line.
Result<std::string> chapters_text(AppState& state, std::int64_t project_id) {
  QN_TRY(auto chapters, state.db.with_lock(load_project_chapters, project_id));
  std::string text;
  for (const auto& chapter : chapters) {
    auto content = trim_unicode_whitespace(chapter.content);
    if (content.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += content;
  }
  return text;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BlurbDraft& draft) { write_record_json(out, draft); }

Result<BlurbDraft> read_blurb_draft(std::string_view text) {
  return read_answer_object<BlurbDraft>(text, [](const nlohmann::ordered_json& object, const StrictJsonDocument*) {
    BlurbDraft draft;
    if (const auto* value = find_json_member(object, "title")) draft.title = lenient_text_of_value(*value);
    if (const auto* value = find_json_member(object, "genre")) draft.genre = lenient_text_of_value(*value);
    if (const auto* value = find_json_member(object, "summary")) draft.summary = lenient_text_of_value(*value);
    return Result<BlurbDraft>(std::move(draft));
  });
}

Result<BlurbDraft> suggest_blurb(AppState& state, Clock& clock, const BlurbRequest& request, CancelFlagView cancel) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(request.project_id)));
  QN_TRY(auto text, chapters_text(state, request.project_id));
  if (text.empty()) return fail(AppError::invalid_input("作品还没有正文，无法生成简介"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  const auto& type = content_type::lookup_content_type(project->content_type);
  const auto messages = type.blurb_messages(*project, text);
  return value_or_cancelled(request_json_answer<BlurbDraft>(
      clock, provider.config, messages, {"作品信息", 0.7f, JsonShape::Object, cancel, "作品信息的 JSON 对象"},
      read_blurb_draft));
}

}  // namespace quarnelle::ai
