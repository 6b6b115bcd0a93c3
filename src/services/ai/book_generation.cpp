#include "services/ai/book_generation.h"

#include <chrono>
#include <functional>

#include "brenlow/retry/circuit_breaker.h"
#include "brenlow/stream/stream_reader.h"
#include "services/ai/book_gen_progress.h"
#include "services/ai/chapter_revision.h"
#include "services/ai/chapter_summary.h"
#include "services/ai/chapter_writing.h"
#include "services/ai/generation_runner.h"
#include "services/chapters/chapter_queries.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_queries.h"
#include "services/providers/chat_provider.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::uint32_t kChapterAttempts = 3;
constexpr std::uint32_t kChapterMaxTokens = 8192;
constexpr float kChapterTemperature = 0.85f;
constexpr float kSummaryTemperature = 0.3f;

auto ai_log() { return module_logger("quarnelle_lib::services::ai"); }

// The text of one chapter, or none when the run was cancelled.
using ChapterText = Result<std::optional<std::string>>;

class BookRun {
 public:
  BookRun(AppHandle& handle, AppState& state, const BookGenOptions& options)
      : handle_(handle), state_(state), options_(options) {}

  Result<BookGenOutcome> run();

 private:
  void send(std::string phase, std::uint64_t current, std::string title = {}, std::string error = {}) {
    emit_book_gen_progress(handle_.events(), kBookGenEvent,
                           {std::move(phase), current, outcome_.todo.size(), std::move(title), std::move(error)});
  }
  bool cancel_requested() const { return state_.book_gen_cancel.load(); }

  // Ends the run outside a chapter's writing: the closing event and a log line.
  Result<BookGenOutcome> stop_with(AppError error, std::uint64_t current, std::string title = {}) {
    const auto text = display_app_error(error);
    ai_log()->warn("全本生成中止：{}", text);
    send("failed", current, std::move(title), text);
    return fail(std::move(error));
  }

  ChapterText write_chapter(const ChatMessages& messages);
  // Revision and summary after the chapter was saved; answers the final text.
  Result<std::string> finish_chapter(const Chapter& chapter, std::string text);

  AppHandle& handle_;
  AppState& state_;
  const BookGenOptions& options_;
  BookGenOutcome outcome_;
  brenlow::ChatProviderConfig config_;
};

Result<BookGenOutcome> BookRun::run() {
  auto provider = choose_chat_provider(state_.db, state_.cipher, std::nullopt);
  if (!provider) return stop_with(provider.error(), 0);
  config_ = provider->config;
  auto chapters = state_.db.with_lock(load_project_chapters, options_.project_id);
  if (!chapters) return stop_with(chapters.error(), 0);
  outcome_.todo = chapters_awaiting_text(*chapters);
  if (outcome_.todo.empty())
    return stop_with(AppError::invalid_input(
                         "没有待生成的章节（需「有章纲、正文为空」；可先用 AI 生成大纲建立带章纲的章节）"),
                     0);
  auto project = state_.db.with_lock(load_project_row, options_.project_id);
  outcome_.content_key =
      project && *project && !(*project)->content_type.empty() ? (*project)->content_type : std::string("novel");

  for (std::size_t position = 0; position < outcome_.todo.size(); ++position) {
    if (cancel_requested()) {
      outcome_.cancelled = true;
      send("cancelled", outcome_.written);
      return outcome_;
    }
    auto row = state_.db.with_lock(load_chapter_row, outcome_.todo[position]);
    if (!row) return stop_with(row.error(), position);
    if (!*row) continue;  // deleted since the start
    const Chapter& chapter = **row;
    send("writing", position, chapter.title);
    const auto built = build_chapter_messages(state_, options_.project_id, chapter.id, chapter.title, "");
    auto text = write_chapter(built.messages);
    if (text && !*text) {
      outcome_.cancelled = true;
      send("cancelled", outcome_.written);
      return outcome_;
    }
    if (text && is_blank(**text)) text = fail(AppError::custom("模型返回空内容"));
    if (!text) {
      const auto error_text = display_app_error(text.error());
      if (!options_.skip_failed) {
        ai_log()->warn("全本生成在章节 {} 失败：{}", chapter.id, error_text);
        send("failed", position, chapter.title, error_text);
        return fail(text.error());
      }
      outcome_.failed.push_back(chapter.id);
      send("chapter_failed", outcome_.written, chapter.title, error_text);
      continue;
    }
    auto finished = finish_chapter(chapter, std::move(**text));
    if (!finished) return stop_with(finished.error(), position, chapter.title);
    ++outcome_.written;
    send("done", outcome_.written, chapter.title);
  }
  send("ended", outcome_.written, {}, failed_chapters_text(outcome_.failed.size()));
  return outcome_;
}

ChapterText BookRun::write_chapter(const ChatMessages& messages) {
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (cancel_requested()) return std::optional<std::string>();
    if (!brenlow::circuit_allow()) return fail(brenlow::circuit_open_error());
    bool cancelled = false;
    // Keeps the text and stops reading as soon as a cancel is seen.
    auto collect = [&](const brenlow::StreamDelta& delta, std::string& collected) {
      const auto flow = brenlow::collect_stream_text(delta, collected);
      const auto* text = std::get_if<brenlow::delta::Text>(&delta);
      if (text != nullptr && !text->text.empty() && cancel_requested()) {
        cancelled = true;
        return brenlow::StreamFlow::Stop;
      }
      return flow;
    };
    auto answer = brenlow::stream_chat(config_, messages, kChapterTemperature, kChapterMaxTokens, collect);
    if (answer) {
      brenlow::circuit_record_success();
      if (cancelled) return std::optional<std::string>();
      return std::optional<std::string>(std::move(*answer));
    }
    const bool retryable = is_retryable_error(answer.error());
    if (retryable) brenlow::circuit_record_failure();
    if (!retryable || attempt + 1 >= kChapterAttempts) return fail(answer.error());
    const std::uint64_t delay = brenlow::retry_backoff_ms(attempt);
    ai_log()->warn("整章流式生成第 {} 次失败（{}），{}ms 后重试", attempt + 1, display_app_error(answer.error()),
                   delay);
    // Not cut short by a cancel: the cancel is seen at the next attempt.
    handle_.runtime().wait_for(std::chrono::milliseconds(delay));
  }
}

Result<std::string> BookRun::finish_chapter(const Chapter& chapter, std::string text) {
  QN_CHECK(save_chapter_content(state_, chapter.id, text));
  if (options_.auto_revise && outcome_.content_key == "novel") {
    auto revised = revise_generated_chapter(state_, handle_.runtime().clock(), config_, options_.project_id,
                                            chapter.id, chapter.title, text);
    if (revised != text) {
      QN_CHECK(save_chapter_content(state_, chapter.id, revised));
      text = std::move(revised);
    }
  }
  const auto messages = build_chapter_summary_prompt(chapter.title, text);
  auto summary = brenlow::chat_complete(config_, messages, kSummaryTemperature, std::nullopt);
  if (summary && !is_blank(*summary)) {
    (void)update_chapter_summary(state_, chapter.id, trim_unicode_whitespace(*summary));
  } else {
    ai_log()->warn("章节 {} 摘要生成失败（不阻断全本生成）", chapter.id);
  }
  return text;
}

}  // namespace

std::vector<std::int64_t> chapters_awaiting_text(const std::vector<Chapter>& chapters) {
  std::vector<std::int64_t> ids;
  for (const auto& chapter : chapters)
    if (is_blank(chapter.content) && !is_blank(chapter.outline)) ids.push_back(chapter.id);
  return ids;
}

Status start_book_generation(AppHandle& handle, AppState& state, std::int64_t project_id, bool skip_failed,
                             bool auto_revise) {
  if (state.book_gen_running.exchange(true)) return fail(AppError::invalid_input("已有全本生成在进行中"));
  state.book_gen_cancel.store(false);
  BookGenOptions options{project_id, skip_failed, auto_revise};
  // The runtime runs every queued task before the state goes, so the task may
  // hold the handle and the state by reference.
  handle.runtime().spawn([&handle, &state, options] {
    RunningFlagRelease release(state.book_gen_running);
    (void)run_book_generation(handle, state, options);
  });
  return {};
}

void cancel_book_generation(AppState& state) { state.book_gen_cancel.store(true); }

Result<BookGenOutcome> run_book_generation(AppHandle& handle, AppState& state, const BookGenOptions& options) {
  return BookRun(handle, state, options).run();
}

}  // namespace quarnelle::ai
