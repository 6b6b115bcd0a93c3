#pragma once
// Selling-point extraction: from the pasted text of a product detail page,
// the chat model proposes selling points, each with a kind and a verbatim
// quotation as its evidence. Every proposal is checked against the pasted
// text (the quotation is looked up with the matching normaliser and returned
// as written there), against the product's points and the earlier proposals
// (duplicate keys), validated like a hand-entered point and counted against
// the limits; the kept ones get the terms of their high-severity compliance
// findings. Nothing is stored; every request is recorded as usage
// ("extract_points"). A registered request id can cancel the model request.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

inline constexpr std::size_t kMaxDraftsPerRun = 30;
inline constexpr std::size_t kMaxSourceTextBytes = 2 * 1024 * 1024;

struct PointDraft {
  std::string text;
  std::string kind;
  std::string evidence;
  bool unverified = false;
  bool kind_defaulted = false;
  std::vector<std::string> risk_terms;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::PointDraft, field("text", &R::text), field("kind", &R::kind),
                 field("evidence", &R::evidence), field("unverified", &R::unverified),
                 field("kind_defaulted", &R::kind_defaulted), field("risk_terms", &R::risk_terms));

namespace quarnelle::ai {

struct DroppedPointDraft {
  std::string text;  // a preview: 60 characters, then "…"
  std::string reason;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::DroppedPointDraft, field("text", &R::text), field("reason", &R::reason));

namespace quarnelle::ai {

struct ExtractPointsResult {
  std::vector<PointDraft> drafts;
  std::vector<DroppedPointDraft> dropped;
  std::uint32_t max_drafts = 0;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::ExtractPointsResult, field("drafts", &R::drafts), field("dropped", &R::dropped),
                 field("max_drafts", &R::max_drafts));

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const PointDraft& draft);
void to_json(nlohmann::ordered_json& out, const DroppedPointDraft& dropped);
void to_json(nlohmann::ordered_json& out, const ExtractPointsResult& result);

// The compliance check of one kept draft over a plain-text scope (the draft's
// text with the request's product and work, ignored findings left out):
// answers the terms of its high-severity findings in the order found.
using HighRiskTerms = std::function<Result<std::vector<std::string>>(
    AppState& state, std::string_view text, std::optional<std::int64_t> product_id,
    std::optional<std::int64_t> project_id)>;

// InvalidInput "请先粘贴商品详情或页面文字" / "商品资料过大（上限 2 MB），请只粘贴详情页正文"
// / "该商品已有 {} 条卖点，已达上限 100，无法再提炼"; NotFound for a missing product;
// the provider errors; Cancelled when the cancel flag stops the request.
Result<ExtractPointsResult> extract_selling_points(AppState& state, Clock& clock, const ExtractPointsRequest& request,
                                                   CancelFlagView cancel, const HighRiskTerms& risk_terms);

// A member of a proposal as text: missing or null "", booleans "true"/"false",
// numbers as written by the JSON writer, strings themselves; none for arrays
// and objects.
std::optional<std::string> point_field_text(const nlohmann::ordered_json& object, std::string_view key);
// The first 60 characters, followed by "…" when the text is longer.
std::string point_preview(std::string_view text);

}  // namespace quarnelle::ai
