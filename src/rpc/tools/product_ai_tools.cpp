// The tool by which a chat model drafts selling points from a product page.

#include <string>

#include "rpc/record_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ai/product_point_drafts.h"
#include "services/ai/selling_point_extraction.h"

namespace quarnelle::rpc {

namespace {

// Waits for the model, until its client gives the call up; nothing is
// written to the product. The page's text is read by hand, first: any
// string is taken, a blank one too, and its answer says what it is.
RpcValue extract_product_points_tool(const ToolCall& call) {
  const Args* source = find_arg(call.args, "sourceText");
  if (!source || !source->is_string())
    return rpc_fail(RpcError::error("缺少参数 sourceText（商品详情 / 页面文字，字符串）"));
  ai::ExtractPointsRequest request;
  request.source_text = source->get<std::string>();
  RPC_CHECK(read_given_record_args(call.args, request, {"source_text"}));
  return reply_of(ai::extract_selling_points(call.state, call.handle.runtime().clock(), request, call.cancelled,
                                             ai::draft_high_risk_terms));
}

}  // namespace

void register_product_ai_tools(ToolRegistry& registry) {
  registry.add("extract_product_points", extract_product_points_tool);
}

}  // namespace quarnelle::rpc
