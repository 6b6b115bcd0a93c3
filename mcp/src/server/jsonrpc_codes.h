#pragma once
// The JSON-RPC 2.0 error codes that quarnelle-mcp answers with.

namespace quarnelle::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

}  // namespace quarnelle::mcp
