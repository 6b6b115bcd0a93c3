// Tools that check a work, a chapter, a shot, a product or a text against
// the advertising-law lexicon and against the product's stated facts.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "rpc/record_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/compliance/compliance_check.h"
#include "services/fact_check/fact_check.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

// The tools' argument records. Their tables are specialisations, which
// belong at global scope, so this namespace closes and opens again below.
// The scope as sent, and the ids any scope may need.
struct CheckArgs {
  std::string scope_text;
  std::optional<std::int64_t> project_id, chapter_id, shot_id, product_id;
};
// Read after the scope's ids, by the one check that has ignored findings.
struct IgnoredFindingsArgs {
  bool include_ignored = false;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::CheckArgs, field("scope", &R::scope_text), field("project_id", &R::project_id),
                 field("chapter_id", &R::chapter_id), field("shot_id", &R::shot_id),
                 field("product_id", &R::product_id));
QN_RECORD_FIELDS(quarnelle::rpc::IgnoredFindingsArgs, field("include_ignored", &R::include_ignored));

namespace quarnelle::rpc {

namespace {

// The scope variant that the scope text names, with the id it needs.
RpcResult<compliance::ComplianceScope> build_check_scope(const Args& args, const CheckArgs& ids, bool allow_product,
                                                         std::string_view choices) {
  using compliance::ScopeKind;
  const std::string kind(trim_unicode_whitespace(ids.scope_text));
  auto need = [&](const std::optional<std::int64_t>& id, std::string_view key) -> RpcResult<std::int64_t> {
    if (!id) return rpc_fail(RpcError::error(fmt::format("scope={} 需要参数 {}（整数）", ids.scope_text, key)));
    return *id;
  };
  compliance::ComplianceScope scope;
  if (kind == "project") {
    scope.kind = ScopeKind::Project;
    RPC_TRY(scope.id, need(ids.project_id, "projectId"));
  } else if (kind == "chapter") {
    scope.kind = ScopeKind::Chapter;
    RPC_TRY(scope.id, need(ids.chapter_id, "chapterId"));
  } else if (kind == "shot") {
    scope.kind = ScopeKind::Shot;
    RPC_TRY(scope.id, need(ids.shot_id, "shotId"));
  } else if (kind == "product" && allow_product) {
    scope.kind = ScopeKind::Product;
    RPC_TRY(scope.id, need(ids.product_id, "productId"));
    scope.project_id = ids.project_id;
  } else if (kind == "text") {
    scope.kind = ScopeKind::Text;
    // Read by hand: only a text scope takes it, once the scope is known.
    RPC_TRY(scope.text, require_str_arg(args, "text"));
    scope.product_id = ids.product_id;
    scope.project_id = ids.project_id;
  } else {
    return rpc_fail(RpcError::error(fmt::format("scope「{}」无效，可用：{}", ids.scope_text, choices)));
  }
  return scope;
}

RpcValue check_compliance_tool(const ToolCall& call) {
  RPC_TRY(const auto ids, read_record_args<CheckArgs>(call.args));
  RPC_TRY(const auto [include_ignored], read_record_args<IgnoredFindingsArgs>(call.args));
  RPC_TRY(auto scope, build_check_scope(call.args, ids, true, "project / chapter / shot / product / text"));
  return reply_of(compliance::run_compliance_check(call.state.db, scope, include_ignored));
}

RpcValue check_script_facts_tool(const ToolCall& call) {
  RPC_TRY(const auto ids, read_record_args<CheckArgs>(call.args));
  RPC_TRY(auto scope, build_check_scope(call.args, ids, false, "project / chapter / shot / text"));
  return reply_of(fact_check::run_fact_check(call.state.db, scope));
}

}  // namespace

void register_compliance_tools(ToolRegistry& registry) {
  registry.add("check_compliance", check_compliance_tool);
  registry.add("check_script_facts", check_script_facts_tool);
}

}  // namespace quarnelle::rpc
