#pragma once
// The selling-point extraction as the front end calls it: under its request
// guard, with the high-severity terms of each kept draft taken from the
// compliance check of the draft's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/selling_point_extraction.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"

namespace quarnelle::ai {

// provider_id, project_id, product_id (optional), source_text (required).
DecodeResult<ExtractPointsRequest> decode_record(const nlohmann::ordered_json& value,
                                                 RecordTag<ExtractPointsRequest>);

// The terms of the high-severity findings of a text scope (the text, with the
// product and the work), ignored findings left out, each once, in order.
Result<std::vector<std::string>> high_risk_terms(AppState& state, std::string_view text,
                                                 std::optional<std::int64_t> product_id,
                                                 std::optional<std::int64_t> project_id);

Result<ExtractPointsResult> extract_product_points(AppState& state, Clock& clock, const ExtractPointsRequest& request,
                                                   const std::optional<std::string>& request_id);

}  // namespace quarnelle::ai
