#include "services/ai/product_points_command.h"

#include <algorithm>

#include "services/ai/request_registry.h"
#include "services/compliance/compliance_check.h"
#include "shared/json_decode/record_reader.h"

namespace quarnelle::ai {

DecodeResult<ExtractPointsRequest> decode_record(const nlohmann::ordered_json& value,
                                                 RecordTag<ExtractPointsRequest>) {
  RecordReader reader(value, "ExtractPointsRequest");
  ExtractPointsRequest request;
  reader.optional("provider_id", request.provider_id);
  reader.optional("project_id", request.project_id);
  reader.optional("product_id", request.product_id);
  reader.required("source_text", request.source_text);
  return reader.finish(std::move(request));
}

Result<std::vector<std::string>> high_risk_terms(AppState& state, std::string_view text,
                                                 std::optional<std::int64_t> product_id,
                                                 std::optional<std::int64_t> project_id) {
  compliance::ComplianceScope scope;
  scope.kind = compliance::ScopeKind::Text;
  scope.text = std::string(text);
  scope.product_id = product_id;
  scope.project_id = project_id;
  QN_TRY(auto report, compliance::run_compliance_check(state.db, scope, false));
  std::vector<std::string> terms;
  for (const auto& finding : report.findings) {
    if (finding.severity != compliance::Severity::High) continue;
    if (std::ranges::find(terms, finding.term) == terms.end()) terms.push_back(finding.term);
  }
  return terms;
}

Result<ExtractPointsResult> extract_product_points(AppState& state, Clock& clock, const ExtractPointsRequest& request,
                                                   const std::optional<std::string>& request_id) {
  QN_TRY(auto guard, acquire_request_guard(state.ai_requests, clock, request_id));
  return extract_selling_points(state, clock, request, guard ? guard->cancel_flag() : nullptr, high_risk_terms);
}

}  // namespace quarnelle::ai
