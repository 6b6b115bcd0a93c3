#pragma once
// Answers one MCP request by its method. Stateless: the same request always
// gets the same answer, so requests may be handled on any thread.
//
// tools/call is answered in two steps: the tool is looked up and its arguments
// decoded at once (failures are protocol errors), and the forwarding runs
// later, usually on a thread of its own, through run_tool_call.

#include <atomic>
#include <optional>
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

// `repeated_argument_key` is the first key that the message's text gave twice
// in one object of params.arguments (its parsed value shows only the last);
// a tool call with one fails to decode.
RequestOutcome handle_request(std::string_view method, const nlohmann::json& params,
                              const std::optional<std::string>& repeated_argument_key = std::nullopt);

// Builds the call's RPC arguments and forwards them under the tool's name.
ToolResult run_tool_call(const McpServer& server, const PendingToolCall& call,
                         const std::atomic<bool>* cancelled = nullptr);

}  // namespace quarnelle::mcp
