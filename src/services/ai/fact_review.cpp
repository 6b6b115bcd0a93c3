#include "services/ai/fact_review.h"

#include <charconv>

#include <fmt/format.h>

#include "services/ai/chat_messages.h"
#include "services/ai/json_answer.h"
#include "services/ai/request_registry.h"
#include "services/compliance/hit_context.h"
#include "services/providers/chat_provider.h"
#include "services/text_rules/normalize.h"
#include "services/usage/usage.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {

DecodeResult<FactReviewRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<FactReviewRequest>) {
  return read_record_fields<FactReviewRequest>(value);
}

void to_json(nlohmann::ordered_json& out, const FactAiHint& hint) { write_record_json(out, hint); }

void to_json(nlohmann::ordered_json& out, const FactAiDropped& dropped) { write_record_json(out, dropped); }

void to_json(nlohmann::ordered_json& out, const FactAiReview& review) { write_record_json(out, review); }

void to_json(nlohmann::ordered_json& out, const FactCheckWithAi& answer) { write_record_json(out, answer); }

namespace {

constexpr std::string_view kDoneNote = "AI 复核只作补充提示，不改动规则结论；引文已核对为原文";

// A string as it is, a number as its decimal text, anything else empty.
std::string member_text(const nlohmann::ordered_json& element, std::string_view key) {
  if (!element.is_object()) return {};
  const auto found = element.find(std::string(key));
  if (found == element.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number()) return found->dump();
  return {};
}

std::optional<std::int64_t> segment_number(const nlohmann::ordered_json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto found = element.find("segment");
  if (found == element.end()) return std::nullopt;
  if (found->is_number_integer()) {
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return found->get<std::int64_t>();
  }
  if (found->is_string()) {
    const auto text = trim_unicode_whitespace(found->get_ref<const std::string&>());
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  }
  return std::nullopt;
}

std::string cut_chars(std::string_view text, std::size_t count) { return std::string(take_scalar_values(text, count)); }

ChatMessages review_messages(const std::vector<fact_check::FactSource>& sources,
                             const std::vector<const compliance::ScanText*>& segments) {
  std::string system = fmt::format(
      "你是带货文案的事实核对助手。用户给出【商品资料】和编号的【文案】段落，请找出文案里**在商品资料中找不到依据**的事实性说法：数字、参数、功效、检测 / 认证 / 专利 / 获奖、调查与数据、对比、销量等。商品资料里写了的不要列出；纯主观感受、语气词不要列出。\n"
      "输出一个 JSON 数组，每个元素是对象 {{\"segment\": 段号整数, \"quote\": 从该段**逐字复制**的原文片段（不改写、不概括）, \"reason\": 一句话说明商品资料里缺了什么}}；没有这类说法时输出 []。\n"
      "不要判断是否违法，也不要给出「属实」「可以发布」之类的结论。最多 {} 条。只输出 JSON 数组本身，不要解释、前后缀文字或 Markdown 代码围栏。",
      kMaxReviewHints);
  std::string user = "【商品资料】";
  for (const auto& source : sources) user += fmt::format("\n- {}：{}", source.label, source.text);
  user += "\n\n【文案】";
  for (std::size_t k = 0; k < segments.size(); ++k) {
    user += fmt::format("\n[{}] {}\n{}", k + 1, segments[k]->label, trim_unicode_whitespace(segments[k]->text));
  }
  return {make_system_message(std::move(system)), make_user_message(std::move(user))};
}

FactAiReview plain_state(std::string status, std::string note) {
  FactAiReview review;
  review.status = std::move(status);
  review.note = std::move(note);
  return review;
}

}  // namespace

FactAiReview review_answer(const std::vector<const compliance::ScanText*>& segments,
                           const std::vector<nlohmann::ordered_json>& answer) {
  FactAiReview review = plain_state("done", std::string(kDoneNote));
  std::size_t accepted = 0;
  for (const auto& element : answer) {
    const std::string quote = member_text(element, "quote");
    std::string reason(trim_unicode_whitespace(member_text(element, "reason")));
    reason = cut_chars(reason, 200);
    const auto segment = segment_number(element);
    if (!segment || *segment < 1 || static_cast<std::uint64_t>(*segment) > segments.size()) {
      review.dropped.push_back({cut_chars(quote, 60), "段号缺失或超出范围"});
      continue;
    }
    if (accepted >= kMaxReviewHints) {
      review.dropped.push_back({cut_chars(quote, 60), "超出条数上限"});
      continue;
    }
    const compliance::ScanText& text = *segments[static_cast<std::size_t>(*segment) - 1];
    const auto wanted = compliance::normalize_match_text(quote);
    const auto haystack = compliance::normalize_match_text(text.text);
    const auto at = wanted.chars.empty() ? std::u32string::npos : haystack.chars.find(wanted.chars);
    if (at == std::u32string::npos) {
      review.dropped.push_back({cut_chars(quote, 60), "引文不是该段原文（找不到逐字对应）"});
      continue;
    }
    const std::size_t start = haystack.source_start[at];
    const std::size_t end = haystack.source_end[at + wanted.chars.size() - 1];
    const auto span = compliance::cut_hit_context(compliance::index_utf16_offsets(text.text), start, end, 0);
    review.hints.push_back({span.matched, reason.empty() ? std::string("AI 认为商品资料里找不到依据") : reason,
                            text.target_kind, text.target_id, text.field, text.label, text.chapter_id, text.shot_no,
                            span.start, span.end, span.utf16_start, span.utf16_end});
    ++accepted;
  }
  return review;
}

Result<FactCheckWithAi> review_facts(AppState& state, Clock& clock, const FactReviewRequest& request,
                                     const std::optional<std::string>& request_id) {
  QN_TRY(auto guard, acquire_request_guard(state.ai_requests, clock, request_id));
  QN_TRY(auto gathered, fact_check::gather_fact_texts(state.db, request.scope));
  FactCheckWithAi answer;
  answer.report = fact_check::build_fact_report(gathered);
  if (!gathered.product) {
    answer.ai = plain_state("no_product", "作品未绑定商品（或商品已删除），没有商品资料可供 AI 复核");
    return answer;
  }
  std::vector<const compliance::ScanText*> segments;
  std::size_t chars = 0;
  for (std::size_t k : fact_check::nonblank_text_positions(gathered.texts)) {
    segments.push_back(&gathered.texts[k]);
    chars += count_scalar_values(gathered.texts[k].text);
  }
  if (segments.empty()) {
    answer.ai = plain_state("nothing", "没有要核对的口播或文字卡");
    return answer;
  }
  if (chars > kMaxReviewChars) {
    answer.ai =
        plain_state("too_long", fmt::format("文字共 {} 字，超过 AI 复核上限 {} 字，请按章或按镜复核；以下只有规则结果",
                                            chars, kMaxReviewChars));
    return answer;
  }
  Result<std::int64_t> found =
      request.provider_id ? Result<std::int64_t>(*request.provider_id) : find_chat_provider(state.db);
  if (!found) {
    if (!found.error().is(AppErrorKind::ProviderNotConfigured)) return fail(std::move(found).error());
    answer.ai = plain_state("no_provider", "未配置聊天供应商，只有规则结果");
    return answer;
  }
  const std::int64_t provider_id = *found;
  auto config = resolve_chat_provider(state.db, state.cipher, provider_id);
  if (!config && config.error().is(AppErrorKind::ProviderNotConfigured)) {
    answer.ai = plain_state("no_provider", "聊天供应商未配置完整（缺端点或 Key），只有规则结果");
    return answer;
  }
  QN_TRY(auto resolved, std::move(config));

  const auto sources = fact_check::collect_product_fact_sources(gathered.product->product, gathered.product->points);
  const UsageContext usage{gathered.project_id, gathered.shot_id, "fact_check", provider_id};
  auto record_usage = [&](bool repair, const ChatMessages& sent, const Result<std::string>& outcome,
                          std::uint32_t attempt) {
    record_ai_usage(state, usage, sent, outcome,
                    fmt::format("估算；{}第 {} 次发送", repair ? "JSON 修复重试" : "首次请求", attempt + 1));
  };
  const CancelFlagView cancel = guard ? guard->cancel_flag() : nullptr;
  QN_TRY(auto reply,
         request_json_with_repair(clock, resolved, review_messages(sources, segments),
                                  {"事实核对", 0.2f, JsonShape::Array, cancel, "核对结果的 JSON 数组"}, record_usage));
  if (!reply) return fail(AppError::cancelled());
  answer.ai = review_answer(segments, *reply);
  return answer;
}

}  // namespace quarnelle::ai
