#include "services/ai/json_answer.h"

#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::size_t kAnswerExcerptChars = 200;

}  // namespace

std::string strip_json_fences(std::string_view answer, JsonShape shape) {
  std::string_view text = trim_unicode_whitespace(answer);
  if (text.starts_with("```json")) text.remove_prefix(7);
  else if (text.starts_with(kFence)) text.remove_prefix(kFence.size());
  if (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  text = trim_unicode_whitespace(text);
  const char open = shape == JsonShape::Object ? '{' : '[';
  const char close = shape == JsonShape::Object ? '}' : ']';
  const auto first = text.find(open);
  const auto last = text.rfind(close);
  if (first != std::string_view::npos && last != std::string_view::npos && last >= first)
    text = text.substr(first, last - first + 1);
  return std::string(text);
}

Result<std::vector<nlohmann::ordered_json>> parse_json_array(std::string_view text) {
  QN_TRY(auto value, parse_strict_json(text, last_repeated_key_wins()));
  if (!value.is_array())
    return fail(AppError::json(fmt::format("invalid type: {}, expected a sequence", describe_json_value(value))));
  std::vector<nlohmann::ordered_json> items;
  items.reserve(value.size());
  for (auto& item : value) items.push_back(std::move(item));
  return items;
}

std::string json_repair_request_text(JsonShape shape) {
  const char* word = shape == JsonShape::Object ? "对象" : "数组";
  return fmt::format(
      "你上面的输出不是合法的 JSON{}，无法被程序解析。请严格只重新输出合法的 JSON{}，不要任何解释、前后缀文字或 Markdown 代码围栏。",
      word, word);
}

const RepairAttemptCallback& ignore_repair_attempts() {
  static const RepairAttemptCallback nothing = [](bool, const ChatMessages&, const Result<std::string>&,
                                                  std::uint32_t) {};
  return nothing;
}

std::string_view expected_answer_text(const JsonTask& task) {
  if (!task.expected.empty()) return task.expected;
  return task.shape == JsonShape::Object ? "JSON 对象" : "JSON 数组";
}

AppError unreadable_answer_error(std::string_view label, std::string_view expected, std::string_view reader_error,
                                 std::string_view answer) {
  module_logger("quarnelle_lib::services::ai")->warn("{}：修复重试后仍无法读取模型的回答：{}", label, reader_error);
  // Characters, not bytes: the excerpt ends on a character boundary.
  return AppError::custom(fmt::format("{}解析失败（已修复重试）: 模型的回答不是预期的格式（应为{}）；模型原文: {}",
                                      label, expected, brenlow::ellipsize_text(answer, kAnswerExcerptChars)));
}

namespace json_answer_detail {

void log_repair(std::string_view label) {
  module_logger("quarnelle_lib::services::ai")->warn("{} JSON 解析失败，发起一次修复重试", label);
}

}  // namespace json_answer_detail

Result<std::optional<std::vector<nlohmann::ordered_json>>> request_json_with_repair(
    Clock& clock, const brenlow::ChatProviderConfig& config, const ChatMessages& messages, const JsonTask& task,
    const RepairAttemptCallback& on_attempt) {
  return request_json_answer<std::vector<nlohmann::ordered_json>>(clock, config, messages, task, parse_json_array,
                                                                  on_attempt);
}

}  // namespace quarnelle::ai
