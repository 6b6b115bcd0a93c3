#include "services/ai/summary_generation.h"

#include "services/ai/book_gen_progress.h"
#include "services/ai/chapter_summary.h"
#include "services/chapters/chapter_queries.h"
#include "services/providers/chat_provider.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr float kSummaryTemperature = 0.3f;
constexpr std::uint32_t kSummaryMaxTokens = 200;

class SummaryRun {
 public:
  SummaryRun(AppHandle& handle, AppState& state, std::int64_t project_id)
      : handle_(handle), state_(state), project_id_(project_id) {}

  Result<BookGenOutcome> run();

 private:
  void send(std::string phase, std::uint64_t current, std::string title = {}, std::string error = {}) {
    emit_book_gen_progress(handle_.events(), kSummaryGenEvent,
                           {std::move(phase), current, outcome_.todo.size(), std::move(title), std::move(error)});
  }

  Result<BookGenOutcome> stop_with(AppError error) {
    const auto text = display_app_error(error);
    module_logger("quarnelle_lib::services::ai")->warn("批量摘要中止：{}", text);
    send("ended", outcome_.written, {}, text);
    return fail(std::move(error));
  }

  AppHandle& handle_;
  AppState& state_;
  std::int64_t project_id_;
  BookGenOutcome outcome_;
};

Result<BookGenOutcome> SummaryRun::run() {
  auto provider = choose_chat_provider(state_.db, state_.cipher, std::nullopt);
  if (!provider) return stop_with(provider.error());
  auto chapters = state_.db.with_lock(load_project_chapters, project_id_);
  if (!chapters) return stop_with(chapters.error());
  outcome_.todo = chapters_awaiting_summary(*chapters);
  if (outcome_.todo.empty())
    return stop_with(AppError::invalid_input("没有需要补摘要的章节（章节都已有摘要，或正文为空）"));

  for (std::size_t position = 0; position < outcome_.todo.size(); ++position) {
    if (state_.summary_gen_cancel.load()) {
      outcome_.cancelled = true;
      send("cancelled", outcome_.written);
      return outcome_;
    }
    auto row = state_.db.with_lock(load_chapter_row, outcome_.todo[position]);
    if (!row) return stop_with(row.error());
    if (!*row) continue;  // deleted since the start
    const Chapter& chapter = **row;
    send("writing", position, chapter.title);
    const auto messages = build_chapter_summary_prompt(chapter.title, chapter.content);
    auto answer = brenlow::chat_complete(provider->config, messages, kSummaryTemperature, kSummaryMaxTokens);
    if (!answer || is_blank(*answer)) {
      outcome_.failed.push_back(chapter.id);
      send("chapter_failed", outcome_.written, chapter.title,
           answer ? std::string("模型返回空摘要") : display_app_error(answer.error()));
      continue;
    }
    if (auto stored = update_chapter_summary(state_, chapter.id, trim_unicode_whitespace(*answer)); !stored)
      return stop_with(stored.error());
    ++outcome_.written;
    send("done", outcome_.written, chapter.title);
  }
  send("ended", outcome_.written, {}, failed_chapters_text(outcome_.failed.size()));
  return outcome_;
}

}  // namespace

std::vector<std::int64_t> chapters_awaiting_summary(const std::vector<Chapter>& chapters) {
  std::vector<std::int64_t> ids;
  for (const auto& chapter : chapters)
    if (!is_blank(chapter.content) && is_blank(chapter.summary)) ids.push_back(chapter.id);
  return ids;
}

Status start_summary_generation(AppHandle& handle, AppState& state, std::int64_t project_id) {
  if (state.summary_gen_running.exchange(true)) return fail(AppError::invalid_input("已有批量摘要在进行中"));
  state.summary_gen_cancel.store(false);
  handle.runtime().spawn([&handle, &state, project_id] {
    RunningFlagRelease release(state.summary_gen_running);
    (void)run_summary_generation(handle, state, project_id);
  });
  return {};
}

void cancel_summary_generation(AppState& state) { state.summary_gen_cancel.store(true); }

Result<BookGenOutcome> run_summary_generation(AppHandle& handle, AppState& state, std::int64_t project_id) {
  return SummaryRun(handle, state, project_id).run();
}

}  // namespace quarnelle::ai
