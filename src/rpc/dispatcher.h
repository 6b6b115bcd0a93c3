#pragma once
// dispatch_rpc_tool: one authenticated call becomes a call on the services.
// Order: the project-scope rule (scoped tokens only), the table lookup
// ("未知工具 {}"), the read-only rule, the tool itself, and for list_projects
// the scope filter of its result.
//
// Tools are registered by family (rpc/tools/*_tools.cpp) into one registry;
// a table entry without a registered tool answers like an unknown name.
//
// Thread-safety: calls run concurrently; the dispatcher keeps no state
// between calls, and the tools take the database lock per statement.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/app_handle.h"
#include "core/state.h"
#include "rpc/rpc_args.h"
#include "rpc/rpc_error.h"

namespace quarnelle::rpc {

// What one tool call sees. `cancelled` (null: never) turns true when the
// client gives the call up; a tool hands it to its job as the job's cancel
// flag.
struct ToolCall {
  AppState& state;
  AppHandle& handle;
  const Args& args;
  const RpcCaller& caller;
  const std::atomic<bool>* cancelled = nullptr;
};

using ToolBody = std::function<RpcValue(const ToolCall&)>;

class ToolRegistry {
 public:
  void add(std::string_view name, ToolBody body) { tools_.emplace(std::string(name), std::move(body)); }
  const ToolBody* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, ToolBody> tools_;
};

// The registry of every built tool, made once.
const ToolRegistry& rpc_tools();

// `args` is null when the request had none.
RpcValue dispatch_rpc_tool(AppState& state, AppHandle& handle, std::string_view tool, const Args& args,
                           const RpcCaller& caller, const std::atomic<bool>* cancelled = nullptr);

}  // namespace quarnelle::rpc
