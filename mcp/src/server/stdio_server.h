#pragma once
// The whole life of quarnelle-mcp: the start line, the HTTP client, serving
// MCP until the client ends the input, and the exit status.
//
//   0  the input ended (or the output went away) after the handshake
//   1  the HTTP client could not be made, the handshake failed, or serving
//      broke down; an error report then follows the start line on `err_fd`
//
// Standard output carries nothing but protocol messages.

#include "rpc/environment.h"

namespace quarnelle::mcp {

int run_mcp_server(int in_fd, int out_fd, int err_fd, const Environment& env);

}  // namespace quarnelle::mcp
