#pragma once
// One request of the local RPC, after the HTTP layer has routed it: decoding
// the body, authenticating the bearer token, dispatching, auditing and the
// reply. Kept apart from the HTTP server so that every step can be driven
// directly.
//
// Status order: 415 (content type), 413 (body over 2 MiB, from the server),
// 401 (no usable token), 400 (body not JSON), 422 (not {tool, args}), then
// 200 for every authenticated call, refused or not. The token is checked
// before the body is parsed, so a client without one costs no more than
// reading its body. Only authenticated calls are audited; the token itself is
// never logged or stored.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"

namespace quarnelle::rpc {

inline constexpr std::size_t kRpcBodyLimit = 2 * 1024 * 1024;

struct RpcHttpReply {
  int status = 200;
  std::string body;
  // "application/json" or "text/plain; charset=utf-8".
  std::string content_type;
};

// "application/json" (parameters allowed) or application/<anything>+json.
bool is_json_content_type(std::string_view value);

// What one parsed request may cost: besides its text (at most
// kRpcBodyLimit), at most kRpcMaxValues JSON values (every member value and
// array element, containers included) nested at most kRpcMaxDepth deep. That
// is far more than any tool's arguments hold, and a tree of that many values
// takes about 120 bytes a value at most besides the characters of its
// strings and keys: some 12 MB (5 MB for 100,000 empty objects in an array,
// 9.5 MB for as many members of empty objects). A body beyond either bound is
// answered 400 as one that is not JSON.
inline constexpr std::size_t kRpcMaxValues = 100'000;
inline constexpr std::size_t kRpcMaxDepth = 256;

// A JSON body {tool, args}; the HTTP layer's own refusal otherwise.
struct RpcRequest {
  std::string tool;
  nlohmann::ordered_json args;  // null when absent
};
std::expected<RpcRequest, RpcHttpReply> decode_rpc_request(std::string_view body);

// The token of an Authorization value: the text after "Bearer ", or the whole
// value; none when the value is missing or holds a byte outside visible ASCII
// and tab.
std::optional<std::string> bearer_token(const std::optional<std::string>& authorization);

// Equal length and bytes, compared over the whole length.
bool tokens_equal(std::string_view presented, std::string_view expected);

// The audit form of the arguments: compact JSON, cut to 300 characters + "…".
std::string audit_args_text(const nlohmann::ordered_json& args);

// Everything after the HTTP layer: the token, then the body decoded,
// dispatched, audited and answered. A stored token's use is stamped only
// once its body has been decoded. `cancelled` (null: never) turns true when
// the client gives the call up (ToolCall).
RpcHttpReply handle_rpc_request(AppState& state, AppHandle& handle, const std::string& local_token,
                                const std::optional<std::string>& authorization, std::string_view body,
                                const std::atomic<bool>* cancelled = nullptr);

// The HTTP layer's answer to a body that could not be read whole: 413 when it
// passed the limit, else 400.
RpcHttpReply unread_body_reply(bool over_limit);

// The whole exchange for a POST on the route: content type, body size, then
// handle_rpc_request.
RpcHttpReply handle_rpc_post(AppState& state, AppHandle& handle, const std::string& local_token,
                             const std::optional<std::string>& content_type,
                             const std::optional<std::string>& authorization, std::string_view body,
                             const std::atomic<bool>* cancelled = nullptr);

}  // namespace quarnelle::rpc
