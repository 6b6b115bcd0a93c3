#pragma once
// The rights checks that run before a tool: the project-scope rule of a
// token limited to some works, and the read-only rule. Unrestricted callers
// pass without any lookup. Nothing is cached between calls, so a changed
// scope, binding or soft delete is seen by the next call.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "rpc/rpc_args.h"
#include "rpc/rpc_error.h"
#include "rpc/tool_table.h"

namespace quarnelle::rpc {

// "该令牌限定了作品范围，{reason}", kind denied.
RpcError scope_denial(std::string_view reason);

// For a project-scoped caller: the tool's scope rule (`tool` null when the
// name is not in the table). Others pass.
RpcStatus check_scope_rule(database::Database& db, const Args& args, const RpcCaller& caller, const RpcTool* tool,
                           std::string_view tool_name);

// The objects named by `scoped` must lie in the caller's scope; the first
// refusal ends the check. An object that does not exist is refused like one
// outside the scope.
RpcStatus check_scoped_args(database::Database& db, const Args& args, const RpcCaller& caller,
                            const std::vector<ScopedArg>& scoped);

// For a project-scoped caller, a media path (relative to the data directory)
// must be a file of a work in the scope, by the names media_path_owner reads
// (a portrait by its character's work); anything else, the shared material
// library included, is refused like an object outside the scope. Others pass.
RpcStatus check_media_path_in_scope(database::Database& db, const RpcCaller& caller, std::string_view rel_path);

// Read-only tokens may call read tools only.
RpcStatus check_read_only(const RpcCaller& caller, const RpcTool& tool);

// True unless the caller is a stored token with a scope that lacks the id.
bool project_scope_allows(const RpcCaller& caller, std::int64_t project_id);

// The object's `id` is an integer that project_scope_allows.
bool args_id_in_scope(const RpcCaller& caller, const nlohmann::ordered_json& object);

// notfound "作品 '{id}' 不存在" when no live work has the id.
RpcStatus require_live_project(database::Database& db, std::int64_t project_id);

}  // namespace quarnelle::rpc
