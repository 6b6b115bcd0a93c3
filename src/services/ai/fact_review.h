#pragma once
// The AI fact review: the rule-based fact check of a scope, then, when the
// scope has a bound product, text to check, a size the model can take and a
// usable chat provider, the model's list of claims the product data does not
// support. Every hint's quote is verified to be verbatim text of the segment
// it names and located there; the report itself is never changed.
//
// Thread-safety: runs as a task; no database lock is held across the chat
// request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/compliance/compliance_scope.h"
#include "services/fact_check/fact_check.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

inline constexpr std::size_t kMaxReviewChars = 20000;
inline constexpr std::size_t kMaxReviewHints = 30;

struct FactReviewRequest {
  compliance::ComplianceScope scope;
  std::optional<std::int64_t> provider_id;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::FactReviewRequest, field("scope", &R::scope), field("provider_id", &R::provider_id));

namespace quarnelle::ai {

DecodeResult<FactReviewRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<FactReviewRequest>);

struct FactAiDropped {
  std::string quote;
  std::string reason;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::FactAiDropped, field("quote", &R::quote), field("reason", &R::reason));

namespace quarnelle::ai {

// A claim the model found no support for, found again in its text.
struct FactAiHint {
  std::string quote;
  std::string reason;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field;
  std::string label;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::int64_t> shot_no;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t utf16_start = 0;
  std::size_t utf16_end = 0;
};

struct FactAiReview {
  std::string status;  // no_product, nothing, too_long, no_provider, done
  std::string note;
  std::vector<FactAiHint> hints;
  std::vector<FactAiDropped> dropped;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::FactAiHint, field("quote", &R::quote), field("reason", &R::reason),
                 field("target_kind", &R::target_kind), field("target_id", &R::target_id), field("field", &R::field),
                 field("label", &R::label), field("chapter_id", &R::chapter_id), field("shot_no", &R::shot_no),
                 field("start", &R::start), field("end", &R::end), field("utf16_start", &R::utf16_start),
                 field("utf16_end", &R::utf16_end));

QN_RECORD_FIELDS(quarnelle::ai::FactAiReview, field("status", &R::status), field("note", &R::note),
                 field("hints", &R::hints), field("dropped", &R::dropped));

namespace quarnelle::ai {

struct FactCheckWithAi {
  fact_check::FactCheckReport report;
  FactAiReview ai;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::FactCheckWithAi, field("report", &R::report), field("ai", &R::ai));

namespace quarnelle::ai {

// quote, reason.
void to_json(nlohmann::ordered_json& out, const FactAiHint& hint);
void to_json(nlohmann::ordered_json& out, const FactAiDropped& dropped);
// status, note, hints, dropped.
void to_json(nlohmann::ordered_json& out, const FactAiReview& review);
// report, ai {status, note, hints, dropped}.
void to_json(nlohmann::ordered_json& out, const FactCheckWithAi& answer);

// Reads the model's answer elements against the numbered segments.
FactAiReview review_answer(const std::vector<const compliance::ScanText*>& segments,
                           const std::vector<nlohmann::ordered_json>& answer);

Result<FactCheckWithAi> review_facts(AppState& state, Clock& clock, const FactReviewRequest& request,
                                     const std::optional<std::string>& request_id);

}  // namespace quarnelle::ai
