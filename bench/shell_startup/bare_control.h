#pragma once
// A control channel for the bare window, so a bench drives it as it drives
// the program through its test channel (gui_harness's AppProcess::eval works
// on both): one request a connection on a Unix socket, a line
//   {"op": "eval", "script": "<body of an async function>"}
// answered with {"ok": true, "result": <what it returned, as JSON>} or
// {"ok": false, "error": "<text>"}, and the connection closed. Nothing else.

#include <webkit2/webkit2.h>

#include <string>

// Listens on `socket_path` for as long as the process runs; false when the
// socket cannot be made.
bool serve_bare_control(WebKitWebView* view, const std::string& socket_path);
