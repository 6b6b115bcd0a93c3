#pragma once
// The local RPC host for quarnelle-mcp: an HTTP server on 127.0.0.1 at a port
// the system chooses, one route (POST /mcp-rpc), a fresh local token per
// start, and the endpoint file mcp-rpc.json ({url, token}, mode 0600) in the
// data directory.
//
// start_rpc_host runs as a background task of the set-up and serves until the
// handle's runtime stops; its failures are logged and leave the rest of the
// application working. Every connection is served on a thread of its own
// that ends with it, so a call that lasts hours, or a stalled client, never
// holds up another. What a client can make the host hold is bounded: the
// request head (16 KiB, 100 fields; 431 beyond), the body (2 MiB, counted
// as it arrives, chunked or not, or declared; 413 beyond), all a request
// reads with its chunk framing (413 beyond), the time a head or body may
// take, and the connections served at once (64). Beyond that, the connection
// that has waited longest for its client (for a request, the rest of one, or
// its close) is closed to make room, so that connections held open without a
// call cannot shut real clients out; only when none waits is a new one
// answered 503 and closed. The token is checked before the body is parsed,
// and a parsed body is bounded (request_handler.h). The token is never
// logged.

#include <memory>

#include "core/app_handle.h"
#include "core/state.h"

namespace quarnelle::rpc {

void start_rpc_host(std::shared_ptr<AppHandle> handle, AppState& state);

}  // namespace quarnelle::rpc
