#include "server/session.h"

#include "server/jsonrpc_codes.h"
#include "server/message_reader.h"
#include "server/request_handler.h"
#include "shared/json_nesting.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string dump(const ordered_json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

bool Session::send_result(const json& id, const ordered_json& result) {
  return writer_.write_line(dump(ordered_json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}));
}

bool Session::send_result(const json& id, std::string_view result_json) {
  // Same envelope as above, with the result spliced in as written.
  std::string message = R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":)";
  message.append(result_json);
  message += '}';
  return writer_.write_line(message);
}

void Session::send_error(const json& id, int code, std::string_view message) {
  writer_.write_line(
      dump(ordered_json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void Session::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  if (json_nesting_exceeds(line)) return send_error(nullptr, kParseError, "Parse error");
  const ReadMessage read = read_message(line);
  const json& message = read.value;
  if (message.is_discarded()) return send_error(nullptr, kParseError, "Parse error");
  // Batches are not part of the protocol versions this server speaks.
  if (!message.is_object()) return send_error(nullptr, kInvalidRequest, "Invalid Request");

  const auto method = message.find("method");
  const auto id = message.find("id");
  if (method == message.end()) {
    // A client's answer to a server request; this server sends none.
    if (id != message.end() && (message.contains("result") || message.contains("error"))) return;
    return send_error(nullptr, kInvalidRequest, "Invalid Request");
  }
  if (!method->is_string()) {
    return send_error(id != message.end() && is_valid_id(*id) ? *id : json(nullptr), kInvalidRequest,
                      "Invalid Request");
  }
  const json params = message.value("params", json());
  if (id == message.end()) return handle_notification(method->get_ref<const std::string&>(), params);
  if (!is_valid_id(*id)) return send_error(nullptr, kInvalidRequest, "Invalid Request");
  answer_request(*id, method->get_ref<const std::string&>(), params, read.repeated_argument_key);
}

void Session::handle_notification(std::string_view method, const json& params) {
  if (method != "notifications/cancelled" || !params.is_object()) return;
  const auto request_id = params.find("requestId");
  if (request_id != params.end()) calls_.cancel(request_id->dump());
}

void Session::answer_request(const json& id, std::string_view method, const json& params,
                             const std::optional<std::string>& repeated_argument_key) {
  RequestOutcome outcome = handle_request(method, params, repeated_argument_key);
  if (auto* error = std::get_if<ProtocolError>(&outcome)) return send_error(id, error->code, error->message);
  if (auto* serialized = std::get_if<SerializedResult>(&outcome)) {
    send_result(id, serialized->json);
    return;
  }
  if (auto* result = std::get_if<ordered_json>(&outcome)) {
    if (send_result(id, *result) && method == "initialize") handshake_done_ = true;
    return;
  }
  auto call = std::get<PendingToolCall>(std::move(outcome));
  calls_.start(id.dump(), [this, id, call = std::move(call)](const std::atomic<bool>& cancelled) {
    const ToolResult result = run_tool_call(server_, call, &cancelled);
    // A cancelled request gets no answer.
    if (!cancelled.load()) send_result(id, tool_result_json(result));
  });
}

}  // namespace quarnelle::mcp
