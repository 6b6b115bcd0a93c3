#pragma once
// The selling-point drafting call of the product catalogue: the extraction of
// selling_point_extraction.h run under the caller's request id, so that
// `cancel_ai_request` can stop it, with the drafts' high-severity terms found
// by the compliance check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/selling_point_extraction.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// The compliance check of `text` as a typed text of the work and product
// (ignored findings left out): the terms of its high-severity findings, each
// once, in the order found.
Result<std::vector<std::string>> draft_high_risk_terms(AppState& state, std::string_view text,
                                                         std::optional<std::int64_t> product_id,
                                                         std::optional<std::int64_t> project_id);

// The request id's guard (its errors first, nothing else runs), then the
// extraction with the guard's cancel flag; the guard is released before the
// answer, on every path.
Result<ExtractPointsResult> draft_product_points(AppState& state, Clock& clock, const ExtractPointsRequest& request,
                                                 const std::optional<std::string>& request_id);

}  // namespace quarnelle::ai
