// Product AI commands: selling points drafted from a product page, the AI
// fact review and compliant rewrites of a flagged sentence. Each takes an
// optional request id through which cancel_ai_request can stop it.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/ai/compliance_rewrite.h"
#include "services/ai/fact_review.h"
#include "services/ai/product_points_command.h"

namespace quarnelle {

void register_product_ai_commands(CommandRegistry& registry) {
  using namespace ai;
  using param::arg;
  using param::clock;
  using param::state;
  using RequestId = std::optional<std::string>;
  registry.add("ai_extract_product_points", bind_command(extract_product_points, state, clock,
                                                         arg<ExtractPointsRequest>("request"), arg<RequestId>("requestId")));
  registry.add("ai_review_facts",
               bind_command(review_facts, state, clock, arg<FactReviewRequest>("request"), arg<RequestId>("requestId")));
  registry.add("ai_suggest_compliance_rewrite", bind_command(suggest_compliance_rewrite, state, clock,
                                                             arg<RewriteSuggestRequest>("request"),
                                                             arg<RequestId>("requestId")));
}

}  // namespace quarnelle
