#include "services/ai/chapter_revision.h"

#include <fmt/format.h>

#include "services/ai/generation_runner.h"
#include "services/ai/json_answer.h"
#include "services/ai/task_prompts.h"
#include "services/ai/writing_context.h"
#include "services/chapters/chapter_versions.h"
#include "services/chapters/chapters.h"
#include "services/providers/chat_provider.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::uint32_t kRevisionMaxTokens = 8192;

std::string problem_list(const std::vector<ConflictItem>& conflicts) {
  std::string list = "【待修正的问题】\n";
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    const auto& item = conflicts[i];
    list += fmt::format("{}. ", i + 1);
    if (auto setting = trim_unicode_whitespace(item.setting); !setting.empty()) list += fmt::format("[{}] ", setting);
    list += trim_unicode_whitespace(item.issue);
    if (auto suggestion = trim_unicode_whitespace(item.suggestion); !suggestion.empty())
      list += fmt::format("（建议：{}）", suggestion);
    list += "\n";
  }
  return list;
}

}  // namespace

DecodeResult<ReviseRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ReviseRequest>) {
  return read_record_fields<ReviseRequest>(value);
}

ChatMessages build_revise_messages(std::string_view context, std::string_view title, std::string_view content,
                                   const std::vector<ConflictItem>& conflicts) {
  std::string user;
  if (auto trimmed = trim_unicode_whitespace(context); !trimmed.empty()) user = std::string(trimmed) + "\n\n";
  if (auto name = trim_unicode_whitespace(title); !name.empty()) user += fmt::format("【本章正文】《{}》\n", name);
  else user += "【本章正文】\n";
  user += trim_unicode_whitespace(content);
  user += "\n\n";
  user += trim_end_unicode_whitespace(problem_list(conflicts));
  return {make_system_pair(prompts::kChapterReviser), make_user_message(std::move(user))};
}

Result<std::string> revise_chapter(AppState& state, Clock& clock, const ReviseRequest& request) {
  QN_TRY(auto chapter, get_chapter(state, request.chapter_id));
  if (is_blank(chapter.content)) return fail(AppError::invalid_input("本章还没有正文，无法修复"));
  if (request.conflicts.empty()) return fail(AppError::invalid_input("没有需要修复的问题"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  (void)insert_chapter_version(state, chapter.id, chapter.title, chapter.content, chapter.word_count, "ai_revise");
  const auto context =
      writing_context_or_empty(state, chapter_context_options(request.project_id, request.chapter_id));
  const auto messages = build_revise_messages(context, chapter.title, chapter.content, request.conflicts);
  QN_TRY(auto answer, value_or_cancelled(run_generation_task(clock, {0.4f, kRevisionMaxTokens}, provider.config,
                                                             messages, ignore_attempts(), nullptr,
                                                             kGenerationAttempts)));
  if (is_blank(answer)) return fail(AppError::custom("修复返回空内容，请重试"));
  return answer;
}

std::string revise_generated_chapter(AppState& state, Clock& clock, const brenlow::ChatProviderConfig& config,
                                     std::int64_t project_id, std::int64_t chapter_id, std::string_view title,
                                     std::string text) {
  auto log = module_logger("quarnelle_lib::services::ai");
  auto conflicts = check_text_consistency(clock, config, state, project_id, chapter_id, text);
  if (!conflicts) {
    log->warn("章节 {} 回炉修订失败（保留原正文）：{}", chapter_id, display_app_error(conflicts.error()));
    return text;
  }
  if (conflicts->empty()) return text;
  const auto context = writing_context_or_empty(state, chapter_context_options(project_id, chapter_id));
  const auto messages = build_revise_messages(context, title, text, *conflicts);
  auto answer = brenlow::chat_complete(config, messages, 0.4f, kRevisionMaxTokens);
  if (!answer) {
    log->warn("章节 {} 回炉修订失败（保留原正文）：{}", chapter_id, display_app_error(answer.error()));
    return text;
  }
  if (is_blank(*answer)) {
    log->warn("章节 {} 回炉返回空内容，保留原正文", chapter_id);
    return text;
  }
  return std::move(*answer);
}

}  // namespace quarnelle::ai
