#include "rpc/rpc_call.h"

#include <fmt/format.h>

#include "rpc/endpoint.h"
#include "text/json_depth.h"

namespace quarnelle::mcp {
namespace {

ToolResult failure(std::string text) { return ToolResult{std::move(text), true}; }

std::string_view without_exception_id(std::string_view what) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; the client needs
  // only the reason.
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return what;
}

}  // namespace

ToolResult render_rpc_reply(const nlohmann::json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      auto data = reply.find("data");
      const nlohmann::json shown = data == reply.end() ? nlohmann::json(nullptr) : *data;
      return ToolResult{shown.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), false};
    }
  }
  std::string kind = "error";
  std::string message = "未知错误";
  if (reply.is_object()) {
    if (auto found = reply.find("kind"); found != reply.end() && found->is_string()) kind = *found;
    if (auto found = reply.find("error"); found != reply.end() && found->is_string()) message = *found;
  }
  return failure(fmt::format("[{}] {}", kind, message));
}

ToolResult rpc_call(const McpServer& server, std::string_view tool, const nlohmann::json& args,
                    const std::atomic<bool>* cancelled) {
  auto path = endpoint_file_path(server.env);
  if (!path) return failure(path.error());
  auto endpoint = read_endpoint(*path, server.env);
  if (!endpoint) return failure(endpoint.error());

  const nlohmann::json body{{"tool", tool}, {"args", args}, {"source", server.caller_label}};
  const std::vector<std::string> headers{"Authorization: Bearer " + endpoint->token,
                                         "Content-Type: application/json"};
  auto response = server.http.post(endpoint->url, headers,
                                   body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                   cancelled);
  if (!response) {
    if (response.error().stage == HttpClient::FailureStage::ReadBody) {
      return failure(fmt::format("Quarnelle 主应用返回的响应无法解析: {}", response.error().description));
    }
    return failure(fmt::format("无法连接 Quarnelle 主应用（{}）。请确认 Quarnelle 桌面端正在运行。",
                               response.error().description));
  }
  // The status code is not looked at: a 401 carries a reply like any other.
  if (json_nesting_exceeds(response->body)) {
    return failure(fmt::format("Quarnelle 主应用返回的响应无法解析: error decoding response body: "
                               "nesting deeper than {} levels",
                               kMaxJsonDepth));
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& error) {
    return failure(fmt::format("Quarnelle 主应用返回的响应无法解析: error decoding response body: {}",
                               without_exception_id(error.what())));
  }
  return render_rpc_reply(reply);
}

}  // namespace quarnelle::mcp
