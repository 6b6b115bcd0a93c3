#pragma once
// The call from quarnelle-mcp to the desktop program's local RPC.
//
// Every call stands alone: it finds the endpoint file and the token, posts
// {"args", "source", "tool"} (keys sorted) with the bearer token, and turns
// the reply into a tool result. A request body over the desktop program's
// 2 MiB is not sent (the result says so), and a 413 answer gets the same
// words. Every failure, local or remote, is a tool result with the error flag
// set, never a protocol error, and the token never appears in a result.

#include <atomic>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rpc/tool_result.h"
#include "server/mcp_server.h"

namespace quarnelle::mcp {

// `cancelled`, when given and turned true, abandons the wait for the answer.
ToolResult rpc_call(const McpServer& server, std::string_view tool, const nlohmann::json& args,
                    const std::atomic<bool>* cancelled = nullptr);

// The tool result for a reply body that parsed as JSON: `data` as JSON with
// two-space indentation when `ok` is the boolean true, else "[kind] error".
ToolResult render_rpc_reply(const nlohmann::json& reply);

}  // namespace quarnelle::mcp
