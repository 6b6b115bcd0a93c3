#pragma once
// One MCP connection over the stdio transport: turns each incoming line into
// an answer on the shared writer. Tool calls are forwarded on threads of their
// own; everything else is answered at once.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/fd_io.h"
#include "server/in_flight_calls.h"
#include "server/mcp_server.h"

namespace quarnelle::mcp {

class Session {
 public:
  Session(const McpServer& server, MessageWriter& writer, InFlightCalls& calls)
      : server_(server), writer_(writer), calls_(calls) {}

  // Handles one JSON-RPC message (request, notification or a client's answer).
  // Throws std::system_error only when no thread can be started for a call.
  void handle_line(std::string_view line);

  // True once an initialize request has been answered.
  bool handshake_done() const { return handshake_done_; }

 private:
  void answer_request(const nlohmann::json& id, std::string_view method, const nlohmann::json& params,
                      const std::optional<std::string>& repeated_argument_key);
  void handle_notification(std::string_view method, const nlohmann::json& params);
  bool send_result(const nlohmann::json& id, const nlohmann::ordered_json& result);
  bool send_result(const nlohmann::json& id, std::string_view result_json);
  void send_error(const nlohmann::json& id, int code, std::string_view message);

  const McpServer& server_;
  MessageWriter& writer_;
  InFlightCalls& calls_;
  bool handshake_done_ = false;
};

}  // namespace quarnelle::mcp
