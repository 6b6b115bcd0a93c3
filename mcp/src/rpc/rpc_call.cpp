#include "rpc/rpc_call.h"

#include <fmt/format.h>

#include "rpc/endpoint.h"
#include "shared/json_nesting.h"

namespace quarnelle::mcp {
namespace {

ToolResult failure(std::string text) { return ToolResult{std::move(text), true}; }

// The desktop program reads request bodies of at most 2 MiB and answers a
// longer one 413 with a plain-text line; such a call is refused here before
// anything is sent, and a 413 that still comes gets the same words.
constexpr std::size_t kDesktopBodyLimit = std::size_t{2} << 20;

ToolResult request_too_large(std::size_t body_bytes) {
  return failure(
      fmt::format("请求过大：本次调用的请求共 {} 字节（约 {:.1f} MiB），超过 Quarnelle 主应用可接受的 2 MiB"
                  "（{} 字节）上限。请缩短参数后重试（长正文可拆成多个章节分别写入）。",
                  body_bytes, static_cast<double>(body_bytes) / (1024.0 * 1024.0), kDesktopBodyLimit));
}

std::string_view without_exception_id(std::string_view what) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; the client needs
  // only the reason.
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return what;
}

// The JSON library quotes the token it stopped in whole ("...; last read:
// '<token>'", perhaps followed by "; expected <kind>", or "number overflow
// parsing '<token>'"), and a token can be as long as the body; the client is
// shown its first 40 characters. (The desktop program cuts its own texts the
// same way; quarnelle-mcp links nothing of it, so this is its own.)
std::string with_short_token(std::string_view what) {
  constexpr std::size_t kShownChars = 40;
  std::size_t start = std::string_view::npos;
  for (std::string_view marker : {std::string_view("; last read: '"), std::string_view("number overflow parsing '")}) {
    if (const auto at = what.find(marker); at != std::string_view::npos) {
      start = at + marker.size();
      break;
    }
  }
  if (start == std::string_view::npos) return std::string(what);
  // The token ends before "'; expected <kind>" (a kind is short) or before
  // the final "'".
  std::size_t end = what.rfind("'; expected ");
  if (end == std::string_view::npos || end < start || what.size() - end > 48) {
    if (!what.ends_with('\'') || what.size() - 1 < start) return std::string(what);
    end = what.size() - 1;
  }
  std::size_t cut = start;
  for (std::size_t shown = 0; cut < end && shown < kShownChars; ++shown) {
    ++cut;
    while (cut < end && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80) ++cut;
  }
  std::string out(what.substr(0, cut));
  if (cut < end) out += "…";
  out += what.substr(end);
  return out;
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
  const std::vector<std::string> headers{"Authorization: Bearer " + endpoint->token, "Content-Type: application/json"};
  const std::string body_text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (body_text.size() > kDesktopBodyLimit) return request_too_large(body_text.size());
  auto response = server.http.post(endpoint->url, headers, body_text, cancelled);
  if (!response) {
    if (response.error().stage == HttpClient::FailureStage::ReadBody) {
      return failure(fmt::format("Quarnelle 主应用返回的响应无法解析: {}", response.error().description));
    }
    return failure(fmt::format("无法连接 Quarnelle 主应用（{}）。请确认 Quarnelle 桌面端正在运行。",
                               response.error().description));
  }
  // Apart from 413, the status code is not looked at: a 401 carries a reply
  // like any other.
  if (response->status == 413) return request_too_large(body_text.size());
  if (json_nesting_exceeds(response->body)) {
    return failure(
        fmt::format("Quarnelle 主应用返回的响应无法解析: error decoding response body: "
                    "nesting deeper than {} levels",
                    kMaxJsonDepth));
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& error) {
    return failure(fmt::format("Quarnelle 主应用返回的响应无法解析: error decoding response body: {}",
                               with_short_token(without_exception_id(error.what()))));
  }
  return render_rpc_reply(reply);
}

}  // namespace quarnelle::mcp
