#include "server/request_handler.h"

#include "catalogue/server_info.h"
#include "decode/argument_decoder.h"
#include "decode/decode_texts.h"
#include "forward/rpc_arguments.h"
#include "rpc/rpc_call.h"
#include "server/jsonrpc_codes.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const json& member(const json& params, const char* key) {
  static const json kAbsent;
  if (!params.is_object()) return kAbsent;
  auto found = params.find(key);
  return found == params.end() ? kAbsent : *found;
}

RequestOutcome call_tool(const json& params, const std::optional<std::string>& repeated_argument_key) {
  const json& name = member(params, "name");
  if (!name.is_string()) return ProtocolError{kInvalidParams, "missing tool name"};
  // A task marker asks for task-based execution, which no tool supports.
  const bool task_marker = !member(params, "task").is_null();

  const ToolDef* tool = Catalogue::instance().find_tool(name.get_ref<const std::string&>());
  if (tool != nullptr && task_marker) {
    return ProtocolError{kInvalidParams, "Tool does not support task-based invocation"};
  }
  if (task_marker) return ProtocolError{kInternalError, "Task processing not implemented"};
  if (tool == nullptr) return ProtocolError{kInvalidParams, "tool not found"};

  const json& arguments = member(params, "arguments");
  if (!arguments.is_null() && !arguments.is_object()) {
    return ProtocolError{kInvalidParams, "arguments must be an object"};
  }
  if (repeated_argument_key) {
    return ProtocolError{kInvalidParams, "failed to deserialize parameters: " + duplicate_field(*repeated_argument_key)};
  }
  auto decoded = decode_tool_arguments(*tool->args, arguments.is_null() ? json::object() : arguments);
  if (!decoded) return ProtocolError{kInvalidParams, "failed to deserialize parameters: " + decoded.error()};
  return PendingToolCall{tool, std::move(*decoded)};
}

}  // namespace

RequestOutcome handle_request(std::string_view method, const nlohmann::json& params,
                              const std::optional<std::string>& repeated_argument_key) {
  if (method == "initialize") {
    return server_info(negotiate_protocol_version(member(params, "protocolVersion")));
  }
  if (method == "ping") return ordered_json::object();
  if (method == "tools/list") return SerializedResult{Catalogue::instance().tools_list_result()};
  if (method == "tools/call") return call_tool(params, repeated_argument_key);
  if (method == "completion/complete") return ordered_json{{"completion", {{"values", json::array()}}}};
  if (method == "prompts/list") return ordered_json{{"prompts", json::array()}};
  if (method == "resources/list") return ordered_json{{"resources", json::array()}};
  if (method == "resources/templates/list") return ordered_json{{"resourceTemplates", json::array()}};
  return ProtocolError{kMethodNotFound, std::string(method)};
}

ToolResult run_tool_call(const McpServer& server, const PendingToolCall& call,
                         const std::atomic<bool>* cancelled) {
  return rpc_call(server, call.tool->name, build_rpc_arguments(*call.tool, call.arguments), cancelled);
}

}  // namespace quarnelle::mcp
