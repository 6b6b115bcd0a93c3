#pragma once
// Small shapes every tool family uses: a service answer as a reply, an early
// return for RPC results, the answer of an export and the stamp of new files.

#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "rpc/dispatcher.h"
#include "rpc/rpc_args.h"
#include "rpc/rpc_error.h"
#include "shared/app_error.h"
#include "shared/time_format.h"

// RPC_TRY(decl, expression_returning_RpcResult); returns the failure early.
#define RPC_TRY(decl, expr)                                                                                     \
  auto QN_CONCAT(rpc_try_, __LINE__) = (expr);                                                                  \
  if (!QN_CONCAT(rpc_try_, __LINE__)) return std::unexpected(std::move(QN_CONCAT(rpc_try_, __LINE__)).error()); \
  decl = std::move(*QN_CONCAT(rpc_try_, __LINE__))

// RPC_CHECK(expression_returning_RpcStatus_or_RpcResult);
#define RPC_CHECK(expr)                                                                 \
  do {                                                                                  \
    auto rpc_check_result = (expr);                                                     \
    if (!rpc_check_result) return std::unexpected(std::move(rpc_check_result).error()); \
  } while (0)

namespace quarnelle::rpc {

// A record (or list of records) in its JSON form; a value JSON cannot carry
// is a failure of kind "error" with the serialiser's text.
template <class T>
RpcValue to_reply(const T& value) {
  try {
    nlohmann::ordered_json out = value;
    return out;
  } catch (const nlohmann::json::exception& error) {
    return rpc_fail(RpcError::error(error.what()));
  }
}

// The service's record, or its failure through to_rpc_error.
template <class T>
RpcValue reply_of(Result<T> result) {
  if (!result) return rpc_fail(to_rpc_error(result.error()));
  return to_reply(*result);
}

// {"ok": true}, or the service's failure.
inline RpcValue ok_of(Status status) {
  if (!status) return rpc_fail(to_rpc_error(status.error()));
  return ok_reply();
}

// {"id": id}, or the service's failure.
inline RpcValue id_of(Result<std::int64_t> id) {
  if (!id) return rpc_fail(to_rpc_error(id.error()));
  return id_reply(*id);
}

// A service result without its value, as an RPC status.
template <class T>
RpcResult<T> app(Result<T> result) {
  return from_app(std::move(result));
}

// {"ok": true, "dest": the argument as sent}: the answer of an export.
inline RpcValue export_reply(const ToolCall& call) {
  RPC_TRY(auto dest, require_str_arg(call.args, "dest"));
  return nlohmann::ordered_json{{"ok", true}, {"dest", dest}};
}

// The stamp in the names of the files a tool makes.
inline std::string now_compact_timestamp() { return format_local_now(LocalStampFormat::Compact); }

}  // namespace quarnelle::rpc
