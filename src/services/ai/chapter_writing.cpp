#include "services/ai/chapter_writing.h"

#include <chrono>

#include "brenlow/retry/circuit_breaker.h"
#include "brenlow/stream/stream_reader.h"
#include "services/ai/chapter_revision.h"
#include "services/ai/generation_runner.h"
#include "services/ai/stream_forwarding.h"
#include "services/ai/writing_context.h"
#include "services/chapters/chapter_versions.h"
#include "services/chapters/chapters.h"
#include "services/content_type/content_type.h"
#include "services/content_type/product_facts.h"
#include "services/providers/chat_provider.h"
#include "services/projects/project_queries.h"
#include "services/chapters/chapter_queries.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::uint32_t kChapterAttempts = 3;
constexpr std::uint32_t kChapterMaxTokens = 8192;
constexpr float kChapterTemperature = 0.85f;

std::string content_key_of(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  if (!project || !*project || (*project)->content_type.empty()) return "novel";
  return (*project)->content_type;
}

// One streamed attempt; `text_arrived` tells whether any text came.
Result<std::string> stream_attempt(const brenlow::ChatProviderConfig& config, const ChatMessages& messages,
                                   EventSink& events, bool& text_arrived) {
  StreamForwarder forward(events, kChapterStreamEvent);
  auto answer = brenlow::stream_chat(config, messages, kChapterTemperature, kChapterMaxTokens, std::ref(forward));
  text_arrived = forward.text_arrived();
  return answer;
}

Result<std::string> stream_with_retries(Clock& clock, const brenlow::ChatProviderConfig& config,
                                        const ChatMessages& messages, EventSink& events) {
  for (std::uint32_t attempt = 0; attempt < kChapterAttempts; ++attempt) {
    if (!brenlow::circuit_allow()) return fail(brenlow::circuit_open_error());
    bool text_arrived = false;
    auto answer = stream_attempt(config, messages, events, text_arrived);
    if (answer) {
      brenlow::circuit_record_success();
      return answer;
    }
    const bool retryable = is_retryable_error(answer.error());
    if (retryable) brenlow::circuit_record_failure();
    if (!retryable || attempt + 1 >= kChapterAttempts || text_arrived) return answer;
    const std::uint64_t delay = brenlow::retry_backoff_ms(attempt);
    module_logger("quarnelle_lib::services::ai")
        ->warn("整章交互式生成第 {} 次失败（{}），{}ms 后重试", attempt + 1, display_app_error(answer.error()), delay);
    clock.sleep_until(clock.now() + std::chrono::milliseconds(delay), [] { return false; });
  }
  return fail(AppError::custom("生成失败"));
}

}  // namespace

ChapterMessages build_chapter_messages(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                       std::string_view title, std::string_view extra_request) {
  const auto context = writing_context_or_empty(state, chapter_context_options(project_id, chapter_id));
  ChapterMessages out{content_key_of(state, project_id), {}};
  out.messages = content_type::lookup_content_type(out.content_key).chapter_messages(context, title, extra_request);
  if (out.content_key == "product") {
    if (auto bound = content_type::load_bound_product(state, project_id))
      content_type::build_product_fact_constraints(out.messages, *bound, false);
  }
  const auto style = load_project_writing_style(state, project_id);
  append_writing_style(out.messages, style.prompt, style.sample);
  return out;
}

Result<std::string> generate_chapter(AppHandle& handle, AppState& state, const ChapterGenRequest& request) {
  Clock& clock = handle.runtime().clock();
  EventSink& events = handle.events();
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, request.chapter_id));
  std::string title;
  if (chapter) {
    title = chapter->title;
    if (!is_blank(chapter->content))
      (void)insert_chapter_version(state, chapter->id, chapter->title, chapter->content, chapter->word_count,
                                   "ai_chapter");
  }
  const auto built =
      build_chapter_messages(state, request.project_id, request.chapter_id, title, request.instruction.value_or(""));
  auto answer = stream_with_retries(clock, provider.config, built.messages, events);
  if (!answer) {
    brenlow::emit_stream_event(events, kChapterStreamEvent, brenlow::stream_error_event(display_app_error(answer.error())));
    return answer;
  }
  std::string final_text = std::move(*answer);
  if (built.content_key == "novel" && request.auto_revise.value_or(true))
    final_text = revise_generated_chapter(state, clock, provider.config, request.project_id, request.chapter_id, title,
                                          std::move(final_text));
  brenlow::emit_stream_event(events, kChapterStreamEvent, brenlow::stream_done_event(final_text));
  return final_text;
}

}  // namespace quarnelle::ai
