#pragma once
// The failure value of the local RPC, who is calling, and the conversion of
// an application error into an RPC failure.
//
// Kinds on the wire: "auth" (no valid token, HTTP 401), "denied" (rights or
// project scope forbid the call), "notfound" (a record does not exist),
// "error" (everything else).

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle::rpc {

enum class RpcErrorKind { Auth, Denied, NotFound, Error };

// "auth", "denied", "notfound", "error".
const char* rpc_error_kind_name(RpcErrorKind kind);

struct RpcError {
  RpcErrorKind kind = RpcErrorKind::Error;
  std::string message;

  static RpcError error(std::string message) { return {RpcErrorKind::Error, std::move(message)}; }
  static RpcError denied(std::string message) { return {RpcErrorKind::Denied, std::move(message)}; }
  static RpcError not_found(std::string message) { return {RpcErrorKind::NotFound, std::move(message)}; }
};

template <class T>
using RpcResult = std::expected<T, RpcError>;
using RpcValue = RpcResult<nlohmann::ordered_json>;
using RpcStatus = RpcResult<void>;

inline std::unexpected<RpcError> rpc_fail(RpcError error) { return std::unexpected(std::move(error)); }

// NotFound → "notfound", every other kind → "error"; the message is the
// error's display text ("未找到: …", "参数无效: …").
RpcError to_rpc_error(const AppError& error);

// A service result as an RPC result.
template <class T>
RpcResult<T> from_app(Result<T> result) {
  if (!result) return rpc_fail(to_rpc_error(result.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return RpcResult<T>(std::in_place, std::move(*result));
}

// Who is calling: the local token (full rights) or a stored token.
struct RpcCaller {
  std::string label;
  bool stored_token = false;
  bool read_only = false;
  // None: every work. A stored token's scope may be empty (no work at all).
  std::optional<std::set<std::int64_t>> scope;

  bool project_scoped() const { return stored_token && scope.has_value(); }
};

// The caller of the process's own token.
RpcCaller local_caller();

}  // namespace quarnelle::rpc
