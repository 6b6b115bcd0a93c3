#include "rpc/rpc_error.h"

namespace quarnelle::rpc {

const char* rpc_error_kind_name(RpcErrorKind kind) {
  switch (kind) {
    case RpcErrorKind::Auth: return "auth";
    case RpcErrorKind::Denied: return "denied";
    case RpcErrorKind::NotFound: return "notfound";
    case RpcErrorKind::Error: return "error";
  }
  return "error";
}

RpcError to_rpc_error(const AppError& error) {
  return {error.is(AppErrorKind::NotFound) ? RpcErrorKind::NotFound : RpcErrorKind::Error,
          display_app_error(error)};
}

RpcCaller local_caller() { return RpcCaller{"本机令牌", false, false, std::nullopt}; }

}  // namespace quarnelle::rpc
