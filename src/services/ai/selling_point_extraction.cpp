#include "services/ai/selling_point_extraction.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "services/ai/chat_messages.h"
#include "services/ai/json_answer.h"
#include "services/ai/task_prompts.h"
#include "services/products/point_input.h"
#include "services/products/product_catalogue.h"
#include "services/providers/chat_provider.h"
#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"
#include "services/usage/usage.h"
#include "shared/ascii.h"
#include "shared/logging.h"
#include "shared/record_json.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::size_t kPreviewChars = 60;
constexpr std::size_t kMaxEvidenceChars = 500;
constexpr std::string_view kKinds[] = {"feature", "benefit", "proof", "offer"};

ChatMessages extraction_messages(std::string_view source_text, const std::vector<std::string>& existing,
                                 std::size_t max_drafts) {
  std::vector<std::string> lines;
  for (std::string_view line : prompts::kSellingPointLines) lines.emplace_back(line);
  lines.back() = fmt::format(fmt::runtime(lines.back()), max_drafts);
  std::string user = "【商品资料】\n";
  user += trim_unicode_whitespace(source_text);
  if (!existing.empty()) {
    user += "\n\n【已有卖点】（以下已经录入，不要重复输出）";
    for (const auto& text : existing) user += "\n- " + text;
  }
  return {make_system_message(fmt::format("{}", fmt::join(lines, "\n"))), make_user_message(std::move(user))};
}

// The passage of the source that the evidence quotes, as written there; empty
// when it is not found, too long or holds NUL.
class EvidenceFinder {
 public:
  explicit EvidenceFinder(std::string_view source) : source_(source) {}

  std::string find(std::string_view evidence) {
    const auto wanted = compliance::normalize_match_text(evidence);
    if (wanted.chars.empty()) return {};
    if (!normalized_) {
      normalized_ = compliance::normalize_match_text(source_);
      source_chars_ = compliance::decode_utf8(source_);
    }
    const auto& haystack = normalized_->chars;
    const auto at = std::u32string_view(haystack).find(wanted.chars);
    if (at == std::u32string_view::npos) return {};
    const std::size_t start = normalized_->source_start[at];
    const std::size_t end = normalized_->source_end[at + wanted.chars.size() - 1];
    if (end - start > kMaxEvidenceChars) return {};
    const auto passage = std::u32string_view(source_chars_).substr(start, end - start);
    if (passage.find(U'\0') != std::u32string_view::npos) return {};
    return compliance::encode_utf8(passage);
  }

 private:
  std::string_view source_;
  std::optional<compliance::NormalizedText> normalized_;
  std::u32string source_chars_;
};

struct KindChoice {
  std::string kind;
  bool defaulted = false;
};

KindChoice resolve_kind(std::string_view given) {
  const std::string kind = ascii_lower(trim_unicode_whitespace(given));
  if (std::ranges::find(kKinds, kind) != std::end(kKinds)) return {kind, false};
  return {"feature", true};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const PointDraft& draft) { write_record_json(out, draft); }

void to_json(nlohmann::ordered_json& out, const DroppedPointDraft& dropped) { write_record_json(out, dropped); }

void to_json(nlohmann::ordered_json& out, const ExtractPointsResult& result) { write_record_json(out, result); }

std::optional<std::string> point_field_text(const nlohmann::ordered_json& object, std::string_view key) {
  const auto* value = find_json_member(object, key);
  if (value == nullptr || value->is_null()) return std::string();
  if (value->is_boolean()) return std::string(value->get<bool>() ? "true" : "false");
  if (value->is_number()) return value->dump();
  if (value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::string point_preview(std::string_view text) {
  std::string preview(take_scalar_values(text, kPreviewChars));
  if (preview.size() < text.size()) preview += "…";
  return preview;
}

Result<ExtractPointsResult> extract_selling_points(AppState& state, Clock& clock, const ExtractPointsRequest& request,
                                                   CancelFlagView cancel, const HighRiskTerms& risk_terms) {
  if (text_is_blank(request.source_text)) return fail(AppError::invalid_input("请先粘贴商品详情或页面文字"));
  if (request.source_text.size() > kMaxSourceTextBytes)
    return fail(AppError::invalid_input(
        fmt::format("商品资料过大（上限 {} MB），请只粘贴详情页正文", kMaxSourceTextBytes / (1024 * 1024))));
  std::vector<std::string> existing;
  if (request.product_id) {
    QN_TRY(auto detail, get_product_detail(state, *request.product_id));
    for (const auto& point : detail.points) existing.push_back(point.text);
  }
  if (existing.size() >= kMaxPointsPerProduct)
    return fail(AppError::invalid_input(
        fmt::format("该商品已有 {} 条卖点，已达上限 {}，无法再提炼", existing.size(), kMaxPointsPerProduct)));
  const std::size_t max_drafts = std::min(kMaxPointsPerProduct - existing.size(), kMaxDraftsPerRun);
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));

  const auto messages = extraction_messages(request.source_text, existing, max_drafts);
  const UsageContext usage{request.project_id, std::nullopt, "extract_points", provider.id};
  auto record_usage = [&](bool repair, const ChatMessages& sent, const Result<std::string>& outcome, std::uint32_t) {
    record_ai_usage(state, usage, sent, outcome, repair ? "JSON 修复重试" : "首次请求");
  };
  QN_TRY(auto answer,
         request_json_with_repair(clock, provider.config, messages,
                                  {"提炼卖点", 0.3f, JsonShape::Array, cancel, "卖点列表的 JSON 数组"}, record_usage));
  if (!answer) return fail(AppError::cancelled());

  ExtractPointsResult result;
  result.max_drafts = static_cast<std::uint32_t>(max_drafts);
  std::unordered_set<std::string> keys;
  for (const auto& text : existing) keys.insert(point_dedupe_key(text));
  EvidenceFinder evidence_finder(request.source_text);
  for (const auto& element : *answer) {
    std::optional<std::string> text, kind, evidence;
    if (element.is_object()) {
      text = point_field_text(element, "text");
      kind = point_field_text(element, "kind");
      evidence = point_field_text(element, "evidence");
    }
    if (!text || !kind || !evidence) {
      result.dropped.push_back({point_preview(element.dump()), "格式不对（不是卖点对象）"});
      continue;
    }
    const KindChoice choice = resolve_kind(*kind);
    std::string passage = evidence_finder.find(*evidence);
    const ProductPointInput cleaned = sanitize_point_input({*text, passage, choice.kind, std::nullopt, std::nullopt});
    if (auto valid = validate_point_input(cleaned); !valid) {
      result.dropped.push_back({point_preview(cleaned.text), display_app_error(valid.error())});
      continue;
    }
    if (!keys.insert(point_dedupe_key(cleaned.text)).second) {
      result.dropped.push_back({point_preview(cleaned.text), "与已有卖点或前面的草稿重复"});
      continue;
    }
    if (result.drafts.size() >= max_drafts) {
      result.dropped.push_back({point_preview(cleaned.text), fmt::format("超出本次条数上限（{} 条）", max_drafts)});
      continue;
    }
    const bool unverified = passage.empty();
    result.drafts.push_back({cleaned.text, choice.kind, std::move(passage), unverified, choice.defaulted, {}});
  }

  for (auto& draft : result.drafts) {
    auto terms = risk_terms(state, draft.text, request.product_id, request.project_id);
    if (!terms) {
      module_logger("quarnelle_lib::services::ai")
          ->warn("提炼卖点：草稿合规检查失败（不影响返回）：{}", display_app_error(terms.error()));
      continue;
    }
    for (auto& term : *terms)
      if (std::ranges::find(draft.risk_terms, term) == draft.risk_terms.end())
        draft.risk_terms.push_back(std::move(term));
  }
  return result;
}

}  // namespace quarnelle::ai
