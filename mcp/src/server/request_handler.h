#pragma once
// Answers one MCP request by its method. Stateless: the same request always
// gets the same answer, so requests may be handled on any thread.
//
// tools/call is answered in two steps: the tool is looked up and its arguments
// decoded at once (failures are protocol errors), and the forwarding runs
// later, usually on a thread of its own, through run_tool_call.

#include <atomic>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "decode/decoded_record.h"
#include "rpc/tool_result.h"
#include "server/mcp_server.h"

namespace quarnelle::mcp {

// A JSON-RPC error answer: code and message, no data.
struct ProtocolError {
  int code = 0;
  std::string message;
};

// A decoded tool call, ready to be forwarded.
struct PendingToolCall {
  const ToolDef* tool = nullptr;
  DecodedRecord arguments;
};

// A result already written as JSON text (the unchanging tools/list answer).
struct SerializedResult {
  std::string_view json;
};

using RequestOutcome =
    std::variant<nlohmann::ordered_json, SerializedResult, ProtocolError, PendingToolCall>;

RequestOutcome handle_request(std::string_view method, const nlohmann::json& params);

// Builds the call's RPC arguments and forwards them under the tool's name.
ToolResult run_tool_call(const McpServer& server, const PendingToolCall& call,
                         const std::atomic<bool>* cancelled = nullptr);

}  // namespace quarnelle::mcp
