#pragma once
// The server object of quarnelle-mcp: built once at start-up and only read
// afterwards, so every request shares it without a lock.

#include <string>

#include "rpc/environment.h"
#include "rpc/http_client.h"

namespace quarnelle::mcp {

inline constexpr const char* kDefaultCallerLabel = "Claude (sidecar)";

struct McpServer {
  const HttpClient& http;
  // Sent unchanged as `source` with every local RPC call.
  std::string caller_label;
  // Read on every call for the endpoint file and the token.
  Environment env;
};

// The caller label from the raw value of QUARNELLE_MCP_SOURCE: the value
// exactly as set (not trimmed, empty allowed) when it is valid UTF-8, else the
// default label.
std::string caller_label_from(const std::optional<std::string>& raw_source);

}  // namespace quarnelle::mcp
