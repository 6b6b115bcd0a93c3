#include "services/ai/product_point_drafts.h"

#include <algorithm>

#include "services/ai/request_registry.h"
#include "services/compliance/compliance_check.h"

namespace quarnelle::ai {

Result<std::vector<std::string>> draft_high_risk_terms(AppState& state, std::string_view text,
                                                       std::optional<std::int64_t> product_id,
                                                       std::optional<std::int64_t> project_id) {
  compliance::ComplianceScope scope;
  scope.kind = compliance::ScopeKind::Text;
  scope.project_id = project_id;
  scope.product_id = product_id;
  scope.text = std::string(text);
  QN_TRY(auto report, compliance::run_compliance_check(state.db, scope, false));
  std::vector<std::string> terms;
  for (const auto& finding : report.findings) {
    if (finding.ignored || finding.severity != compliance::Severity::High) continue;
    if (std::find(terms.begin(), terms.end(), finding.term) == terms.end()) terms.push_back(finding.term);
  }
  return terms;
}

Result<ExtractPointsResult> draft_product_points(AppState& state, Clock& clock, const ExtractPointsRequest& request,
                                                 const std::optional<std::string>& request_id) {
  QN_TRY(auto guard, acquire_request_guard(state.ai_requests, clock, request_id));
  const CancelFlagView cancel = guard ? guard->cancel_flag() : nullptr;
  return extract_selling_points(state, clock, request, cancel, draft_high_risk_terms);
}

}  // namespace quarnelle::ai
