#include "services/ai/chapter_candidates.h"

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "database/transaction.h"
#include "services/ai/book_gen_progress.h"
#include "services/projects/chapter_membership.h"
#include "services/ai/chapter_writing.h"
#include "services/ai/generation_runner.h"
#include "services/chapters/chapter_queries.h"
#include "services/chapters/chapters.h"
#include "services/chapters/not_found.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/providers/chat_provider.h"
#include "services/usage/usage.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::uint32_t kMinCandidates = 2;
constexpr std::uint32_t kMaxCandidates = 3;
constexpr std::uint32_t kCandidateMaxTokens = 8192;
constexpr float kCandidateTemperature = 0.85f;

constexpr CandidateAngle kAngles[] = {
    {"场景切入", "从一个具体的日常使用场景开头，自然引出商品，再讲卖点"},
    {"卖点直述", "开门见山说清这是什么商品，再把卖点逐条讲清楚"},
    {"问答串讲", "用观众常问的几个问题串起全篇，逐一作答"},
};

std::string candidate_block(std::uint32_t index, std::uint32_t count, const CandidateAngle& angle) {
  return fmt::format(
      "\n\n【候选稿要求】这是同一章的第 {} 份候选稿（共 {} 份），本份的写法：{}——{}。"
      "只改变结构与切入方式，上文全部要求照常遵守，不新增任何事实、参数、功效或数据。",
      index, count, angle.name, angle.description);
}

// The checks before the first candidate; answers the chosen provider and the
// chapter's messages.
struct PreparedRun {
  ChosenChatProvider provider;
  ChatMessages messages;
};

Result<PreparedRun> prepare_run(AppState& state, const ChapterCandidatesRequest& request) {
  if (request.count < kMinCandidates || request.count > kMaxCandidates)
    return fail(AppError::invalid_input(
        fmt::format("候选份数须为 {}–{}，收到 {}", kMinCandidates, kMaxCandidates, request.count)));
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(request.project_id)));
  if (project->content_type != "product") return fail(AppError::invalid_input("多候选只对带货作品开放"));
  QN_CHECK(ensure_chapter_in_project(state, request.project_id, request.chapter_id));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  QN_TRY(auto chapter, get_chapter(state, request.chapter_id));
  auto built = build_chapter_messages(state, request.project_id, request.chapter_id, chapter.title,
                                      request.instruction.value_or(""));
  return PreparedRun{std::move(provider), std::move(built.messages)};
}

Result<ChapterCandidatesResult> run_candidates(AppHandle& handle, AppState& state,
                                               const ChapterCandidatesRequest& request) {
  QN_TRY(auto prepared, prepare_run(state, request));
  auto send = [&](std::string phase, std::uint64_t current, std::string_view title, std::string error = {}) {
    emit_book_gen_progress(handle.events(), kCandidatesEvent,
                           {std::move(phase), current, request.count, std::string(title), std::move(error)});
  };
  const UsageContext usage{request.project_id, std::nullopt, "chapter_candidate", prepared.provider.id};
  ChapterCandidatesResult result;
  result.requested = request.count;
  for (std::uint32_t index = 1; index <= request.count; ++index) {
    const auto& angle = candidate_angle(index);
    auto messages = build_chat_messages(prepared.messages);
    if (!messages.empty()) messages.back().content += candidate_block(index, request.count, angle);
    send("writing", index - 1, angle.name);
    const AttemptCallback record_usage = [&](const ChatMessages& sent, const Result<std::string>& outcome,
                                             std::uint32_t attempt) {
      record_ai_usage(state, usage, sent, outcome,
                      fmt::format("估算；候选 {}/{} 第 {} 次发送", index, request.count, attempt + 1));
    };
    auto answer = run_generation_task(handle.runtime().clock(), {kCandidateTemperature, kCandidateMaxTokens},
                                      prepared.provider.config, messages, record_usage, &state.candidates_cancel,
                                      kGenerationAttempts);
    if (answer && !*answer) {
      send("cancelled", result.candidates.size(), {});
      result.cancelled = true;
      return result;
    }
    if (answer && is_blank(**answer))
      answer = fail(AppError::custom(fmt::format("第 {} 份候选：模型返回空内容", index)));
    if (!answer) {
      const auto error_text = display_app_error(answer.error());
      send("failed", result.candidates.size(), angle.name, error_text);
      if (result.candidates.empty()) return fail(answer.error());
      result.failed = CandidateFailure{index, error_text};
      return result;
    }
    const auto words = count_words(**answer);
    result.candidates.push_back({index, std::string(angle.name), std::move(**answer), words});
    send("done", index, angle.name);
  }
  send("ended", request.count, {});
  return result;
}

}  // namespace

DecodeResult<ChapterCandidatesRequest> decode_record(const nlohmann::ordered_json& value,
                                                     RecordTag<ChapterCandidatesRequest>) {
  return read_record_fields<ChapterCandidatesRequest>(value);
}

const CandidateAngle& candidate_angle(std::uint32_t index) {
  return kAngles[std::clamp<std::uint32_t>(index, 1, 3) - 1];
}

void to_json(nlohmann::ordered_json& out, const ChapterCandidate& candidate) { write_record_json(out, candidate); }

void to_json(nlohmann::ordered_json& out, const CandidateFailure& failure) { write_record_json(out, failure); }

void to_json(nlohmann::ordered_json& out, const ChapterCandidatesResult& result) { write_record_json(out, result); }

Result<ChapterCandidatesResult> generate_chapter_candidates(AppHandle& handle, AppState& state,
                                                            const ChapterCandidatesRequest& request) {
  if (state.candidates_running.exchange(true))
    return fail(AppError::invalid_input("已有多候选生成在进行中，请等它结束或先停止"));
  RunningFlagRelease release(state.candidates_running);
  state.candidates_cancel.store(false);
  return run_candidates(handle, state, request);
}

void cancel_chapter_candidates(AppState& state) { state.candidates_cancel.store(true); }

void to_json(nlohmann::ordered_json& out, const AdoptCandidateResult& result) { write_record_json(out, result); }

Result<AdoptCandidateResult> adopt_chapter_candidate(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                                     std::string_view content) {
  QN_CHECK(ensure_chapter_in_project(state, project_id, chapter_id));
  if (is_blank(content)) return fail(AppError::invalid_input("候选正文为空，不能采纳"));
  const auto word_count = static_cast<std::int64_t>(count_words(content));
  return state.db.with_lock([&](database::Connection& c) -> Result<AdoptCandidateResult> {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(auto chapter, load_chapter_row(c, chapter_id));
    if (!chapter) return fail(AppError::not_found(chapter_not_found_text(chapter_id)));
    AdoptCandidateResult result{word_count, std::nullopt};
    if (!is_blank(chapter->content)) {
      QN_CHECK(execute_bound(c,
                             "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) "
                             "VALUES (?1, ?2, ?3, ?4, ?5)",
                             chapter_id, chapter->title, chapter->content, chapter->word_count, "ai_candidate"));
      result.version_id = c.last_insert_rowid();
    }
    QN_CHECK(
        execute_bound(c,
                      "UPDATE chapter SET content = ?2, word_count = ?3, updated_at = datetime('now', 'localtime') "
                      "WHERE id = ?1 AND deleted_at IS NULL",
                      chapter_id, content, word_count));
    QN_CHECK(tx.commit());
    return result;
  });
}

}  // namespace quarnelle::ai
