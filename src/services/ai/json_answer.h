#pragma once
// Answers that must be JSON: cleaning the model's text of code fences and the
// words around the value, and the one repair round. When the first answer
// cannot be read, the model is shown its own answer and asked once to give
// valid JSON only; a second unreadable answer fails the task with the one
// message of every task for it (`unreadable_answer_error`), which says in
// words what was expected and quotes the answer cut on a character boundary;
// the reader's own error (a position, the byte it stopped at) goes to the log.
//
// Thread-safety: pure functions, and runs like those of the generation runner.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "brenlow/protocol/vendor_text.h"
#include "services/ai/generation_runner.h"
#include "shared/logging.h"

namespace quarnelle::ai {

enum class JsonShape { Object, Array };

// Trims, drops a leading ```json (or ```) and a trailing ```, and keeps the
// span from the first opening to the last closing bracket of the shape when
// both exist in that order. The fence test is case-sensitive.
std::string strip_json_fences(std::string_view answer, JsonShape shape);

// Reads a JSON array (a key given twice in an object keeps its last value);
// any other text, or another top-level value, is a Json error.
Result<std::vector<nlohmann::ordered_json>> parse_json_array(std::string_view text);

// "你上面的输出不是合法的 JSON{}，无法被程序解析。…" with "对象" or "数组".
std::string json_repair_request_text(JsonShape shape);

// Called after every attempt of the first request (repair false) and of the
// repair request (repair true).
using RepairAttemptCallback = std::function<void(bool repair, const ChatMessages& messages,
                                                 const Result<std::string>& outcome, std::uint32_t attempt)>;

// A callback that does nothing, for tasks that record no usage.
const RepairAttemptCallback& ignore_repair_attempts();

// How a task asks for a JSON answer: its label in messages, the first
// request's temperature, the expected shape, the optional cancel flag and
// what the answer must be in the words of the failure message ("分镜列表的
// JSON 数组"; empty: "JSON 数组" or "JSON 对象" by the shape).
struct JsonTask {
  std::string_view label;
  std::optional<float> temperature;
  JsonShape shape = JsonShape::Array;
  CancelFlagView cancel = nullptr;
  std::string_view expected = {};
};

// What `task` expects, as its failure message names it.
std::string_view expected_answer_text(const JsonTask& task);

// The failure of an answer that cannot be read even after the repair request:
// Custom "{label}解析失败（已修复重试）: 模型的回答不是预期的格式（应为{expected}）；模型原文: {excerpt}",
// the excerpt being the answer's first 200 characters (then "…"), never cut
// inside a character. The reader's error is logged as a warning (target
// "quarnelle_lib::services::ai") and stays out of the message.
AppError unreadable_answer_error(std::string_view label, std::string_view expected, std::string_view reader_error,
                                 std::string_view answer);

// Reads the cleaned answer into the task's record, or fails with the error
// whose text goes into the final message.
template <class T>
using AnswerReader = std::function<Result<T>(std::string_view cleaned)>;

namespace json_answer_detail {
void log_repair(std::string_view label);
}  // namespace json_answer_detail

// The first request (two attempts, no output limit), and when its cleaned
// answer cannot be read, one repair request at temperature 0.2 (two attempts).
// None when the run was cancelled.
template <class T>
Result<std::optional<T>> request_json_answer(Clock& clock, const brenlow::ChatProviderConfig& config,
                                             const ChatMessages& messages, const JsonTask& task,
                                             const AnswerReader<T>& read,
                                             const RepairAttemptCallback& on_attempt = ignore_repair_attempts()) {
  auto first_attempt = [&](const ChatMessages& sent, const Result<std::string>& outcome, std::uint32_t attempt) {
    on_attempt(false, sent, outcome, attempt);
  };
  QN_TRY(auto first, run_generation_task(clock, {task.temperature, std::nullopt}, config, messages, first_attempt,
                                         task.cancel, kGenerationAttempts));
  if (!first) return std::optional<T>{};
  auto parsed = read(strip_json_fences(*first, task.shape));
  if (parsed) return std::optional<T>{std::move(*parsed)};

  json_answer_detail::log_repair(task.label);
  ChatMessages repair = build_chat_messages(messages);
  repair.push_back(make_assistant_message(*first));
  repair.push_back(make_user_message(json_repair_request_text(task.shape)));
  auto repair_attempt = [&](const ChatMessages& sent, const Result<std::string>& outcome, std::uint32_t attempt) {
    on_attempt(true, sent, outcome, attempt);
  };
  QN_TRY(auto second, run_generation_task(clock, {0.2f, std::nullopt}, config, repair, repair_attempt, task.cancel,
                                          kGenerationAttempts));
  if (!second) return std::optional<T>{};
  auto repaired = read(strip_json_fences(*second, task.shape));
  if (repaired) return std::optional<T>{std::move(*repaired)};
  return fail(unreadable_answer_error(task.label, expected_answer_text(task), repaired.error().text, *second));
}

// The answer as a list of JSON values.
Result<std::optional<std::vector<nlohmann::ordered_json>>> request_json_with_repair(
    Clock& clock, const brenlow::ChatProviderConfig& config, const ChatMessages& messages, const JsonTask& task,
    const RepairAttemptCallback& on_attempt = ignore_repair_attempts());

// For tasks that cannot be cancelled: a cancelled run cannot happen, but should
// the runner ever answer none, the task reports Cancelled rather than nothing.
template <class T>
Result<T> value_or_cancelled(Result<std::optional<T>> outcome) {
  if (!outcome) return fail(std::move(outcome).error());
  if (!*outcome) return fail(AppError::cancelled());
  return std::move(**outcome);
}

}  // namespace quarnelle::ai
