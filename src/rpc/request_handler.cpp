#include "rpc/request_handler.h"

#include "rpc/dispatcher.h"
#include "services/mcp/mcp_tokens.h"
#include "shared/ascii.h"
#include "shared/sha256.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

constexpr std::size_t kAuditArgsLimit = 300;

RpcHttpReply plain(int status, std::string text) {
  return RpcHttpReply{status, std::move(text), "text/plain; charset=utf-8"};
}

RpcHttpReply json_reply(int status, const nlohmann::ordered_json& body) {
  return RpcHttpReply{status, body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                      "application/json"};
}

nlohmann::ordered_json failure_body(const char* kind, const std::string& message) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["ok"] = false;
  body["kind"] = kind;
  body["error"] = message;
  return body;
}

std::optional<RpcCaller> caller_of_stored(const mcp::StoredToken& token) {
  RpcCaller caller;
  caller.label = token.name;
  caller.stored_token = true;
  caller.read_only = token.read_only;
  if (token.project_ids) caller.scope = std::set<std::int64_t>(token.project_ids->begin(), token.project_ids->end());
  return caller;
}

// Who presented a usable token.
struct RpcAuthentication {
  RpcCaller caller;
  std::optional<std::string> stored_token_id;
};

// The caller of an Authorization value; else the reply: 401, or 200 with
// kind "error" when the stored tokens could not be looked up.
std::expected<RpcAuthentication, RpcHttpReply> authenticate_rpc_caller(
    AppState& state, const std::string& local_token, const std::optional<std::string>& authorization) {
  auto unauthorized = [] { return std::unexpected(json_reply(401, failure_body("auth", "无效 token"))); };
  auto token = bearer_token(authorization);
  if (!token) return unauthorized();
  if (tokens_equal(*token, local_token)) return RpcAuthentication{local_caller(), std::nullopt};
  auto stored = mcp::find_mcp_token(state.db, sha256_hex(*token));
  if (!stored) return std::unexpected(json_reply(200, failure_body("error", display_app_error(stored.error()))));
  if (!*stored) return unauthorized();
  return RpcAuthentication{*caller_of_stored(**stored), (*stored)->id};
}

// An authenticated call: the token's stamp, dispatch, audit, reply.
RpcHttpReply serve_rpc_request(AppState& state, AppHandle& handle, const RpcAuthentication& authentication,
                               const RpcRequest& request, const std::atomic<bool>* cancelled) {
  // A failed stamp never changes the answer.
  if (authentication.stored_token_id) (void)mcp::touch_mcp_token(state.db, *authentication.stored_token_id);
  const RpcCaller& caller = authentication.caller;

  RpcValue result = dispatch_rpc_tool(state, handle, request.tool, request.args, caller, cancelled);

  std::optional<std::string> kind;
  if (!result) kind = rpc_error_kind_name(result.error().kind);
  // A failed audit insert never changes the answer.
  (void)mcp::insert_mcp_audit(state.db, caller.label, request.tool, audit_args_text(request.args), result.has_value(),
                              kind);

  if (!result) return json_reply(200, failure_body(rpc_error_kind_name(result.error().kind), result.error().message));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["ok"] = true;
  body["data"] = std::move(*result);
  return json_reply(200, body);
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  std::string_view essence = value.substr(0, value.find(';'));
  std::string type = ascii_lower(trim_unicode_whitespace(essence));
  if (type == "application/json") return true;
  constexpr std::string_view kPrefix = "application/";
  constexpr std::string_view kSuffix = "+json";
  return type.size() > kPrefix.size() + kSuffix.size() && type.starts_with(kPrefix) && type.ends_with(kSuffix);
}

std::expected<RpcRequest, RpcHttpReply> decode_rpc_request(std::string_view body) {
  StrictJsonOptions options;
  options.max_depth = kRpcMaxDepth;
  options.max_values = kRpcMaxValues;
  // Only the two fields of the request may not repeat; a repeated other key
  // (or one inside `args`) keeps its last value.
  options.tolerate_repeated_key = [](std::size_t depth, std::string_view key) {
    return depth > 1 || (key != "tool" && key != "args");
  };
  auto parsed = parse_strict_json(body, options);
  if (!parsed) {
    const std::string& why = parsed.error().text;
    if (why.starts_with("duplicate key"))
      return std::unexpected(plain(422, "Failed to deserialize the JSON body into the target type: " + why));
    return std::unexpected(plain(400, "Failed to parse the request body as JSON: " + why));
  }
  if (!parsed->is_object())
    return std::unexpected(plain(422, "Failed to deserialize the JSON body into the target type: expected an object"));
  auto tool = parsed->find("tool");
  if (tool == parsed->end())
    return std::unexpected(
        plain(422, "Failed to deserialize the JSON body into the target type: missing field `tool`"));
  if (!tool->is_string())
    return std::unexpected(
        plain(422, "Failed to deserialize the JSON body into the target type: `tool` must be a string"));
  RpcRequest request;
  request.tool = tool->get<std::string>();
  if (auto args = parsed->find("args"); args != parsed->end()) request.args = std::move(*args);
  return request;
}

std::optional<std::string> bearer_token(const std::optional<std::string>& authorization) {
  if (!authorization) return std::nullopt;
  for (unsigned char c : *authorization)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  constexpr std::string_view kPrefix = "Bearer ";
  if (authorization->starts_with(kPrefix)) return authorization->substr(kPrefix.size());
  return *authorization;
}

bool tokens_equal(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  return difference == 0;
}

std::string audit_args_text(const nlohmann::ordered_json& args) {
  std::string text = args.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (count_scalar_values(text) <= kAuditArgsLimit) return text;
  return std::string(take_scalar_values(text, kAuditArgsLimit)) + "…";
}

RpcHttpReply handle_rpc_request(AppState& state, AppHandle& handle, const std::string& local_token,
                                const std::optional<std::string>& authorization, std::string_view body,
                                const std::atomic<bool>* cancelled) {
  auto authentication = authenticate_rpc_caller(state, local_token, authorization);
  if (!authentication) return std::move(authentication.error());
  auto request = decode_rpc_request(body);
  if (!request) return std::move(request.error());
  return serve_rpc_request(state, handle, *authentication, *request, cancelled);
}

RpcHttpReply unread_body_reply(bool over_limit) {
  return over_limit ? plain(413, "Payload Too Large") : plain(400, "Failed to read the request body");
}

RpcHttpReply handle_rpc_post(AppState& state, AppHandle& handle, const std::string& local_token,
                             const std::optional<std::string>& content_type,
                             const std::optional<std::string>& authorization, std::string_view body,
                             const std::atomic<bool>* cancelled) {
  if (!content_type || !is_json_content_type(*content_type))
    return plain(415, "Expected request with `Content-Type: application/json`");
  if (body.size() > kRpcBodyLimit) return unread_body_reply(true);
  return handle_rpc_request(state, handle, local_token, authorization, body, cancelled);
}

}  // namespace quarnelle::rpc
