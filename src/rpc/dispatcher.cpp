#include "rpc/dispatcher.h"

#include <fmt/format.h>

#include "rpc/scope_check.h"
#include "rpc/tool_table.h"
#include "rpc/tools/tool_families.h"

namespace quarnelle::rpc {

const ToolBody* ToolRegistry::find(std::string_view name) const {
  auto found = tools_.find(std::string(name));
  return found == tools_.end() ? nullptr : &found->second;
}

const ToolRegistry& rpc_tools() {
  static const ToolRegistry registry = [] {
    ToolRegistry built;
    register_all_tool_families(built);
    return built;
  }();
  return registry;
}

RpcValue dispatch_rpc_tool(AppState& state, AppHandle& handle, std::string_view tool_name, const Args& args,
                           const RpcCaller& caller, const std::atomic<bool>* cancelled) {
  const RpcTool* tool = find_rpc_tool(tool_name);
  if (auto allowed = check_scope_rule(state.db, args, caller, tool, tool_name); !allowed)
    return rpc_fail(allowed.error());
  auto unknown = [&] { return rpc_fail(RpcError::error(fmt::format("未知工具 {}", tool_name))); };
  if (!tool) return unknown();
  if (auto allowed = check_read_only(caller, *tool); !allowed) return rpc_fail(allowed.error());
  const ToolBody* body = rpc_tools().find(tool_name);
  if (!body) return unknown();
  RpcValue result = (*body)(ToolCall{state, handle, args, caller, cancelled});
  if (result && tool->rule == ScopeRule::ListProjectsFilter && caller.project_scoped() && result->is_array()) {
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (auto& element : *result)
      if (args_id_in_scope(caller, element)) kept.push_back(std::move(element));
    return kept;
  }
  return result;
}

}  // namespace quarnelle::rpc
