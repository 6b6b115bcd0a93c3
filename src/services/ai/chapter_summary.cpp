#include "services/ai/chapter_summary.h"

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "services/ai/task_prompts.h"
#include "services/ai/writing_context.h"
#include "services/chapters/chapters.h"
#include "services/providers/chat_provider.h"
#include "shared/unicode.h"

namespace quarnelle::ai {

Result<std::string> summarize_chapter(AppState& state, std::int64_t chapter_id, std::optional<std::int64_t> provider_id,
                                      CancelFlagView cancel) {
  QN_TRY(auto chapter, get_chapter(state, chapter_id));
  if (is_blank(chapter.content)) return fail(AppError::invalid_input("本章还没有正文，无法生成摘要"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, provider_id));
  const auto messages = build_chapter_summary_prompt(chapter.title, chapter.content);
  QN_TRY(auto answer, brenlow::chat_complete(provider.config, messages, 0.3f, 200, abort_check_of(cancel)));
  std::string summary(trim_unicode_whitespace(answer));
  QN_CHECK(update_chapter_summary(state, chapter_id, summary));
  return summary;
}

ChatMessages build_chapter_summary_prompt(std::string_view title, std::string_view text) {
  return {make_system_pair(prompts::kChapterSummary),
          make_user_message(
              fmt::format("章节标题：{}\n正文：\n{}", trim_unicode_whitespace(title), cut_head_tail(text, 4000)))};
}

Status update_chapter_summary(AppState& state, std::int64_t chapter_id, std::string_view summary) {
  QN_CHECK(execute_locked(state.db, "UPDATE chapter SET summary = ?2 WHERE id = ?1 AND deleted_at IS NULL", chapter_id,
                          summary));
  return {};
}

}  // namespace quarnelle::ai
