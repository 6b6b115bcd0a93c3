#pragma once
// A control channel for the program's own GUI tests, opened only when the
// environment names a socket path (never in normal use). Over a Unix socket
// (owner-only, in the test's temporary folder) it accepts one JSON line per
// connection and answers one JSON line:
//   {"op":"eval","script":BODY}  runs BODY as an async function in the main
//                                window's page: {"ok":true,"result":VALUE}
//   {"op":"window"}              {"visible","minimized","x","y","width","height"}
//   {"op":"dialog","answer":A}   the next file dialog (open or save) is not
//                                shown but answered with A: a path, a list of
//                                paths, or null (a cancel): {"ok":true}
// The page's own code does the work; the channel only drives and reads it.

#include <functional>
#include <map>
#include <string>

#include "ferrowick/shell/shell.h"

namespace ferrowick::shell {

// Further operations of the application, run on the main thread with the
// request; they answer the reply object.
using TestControlOps = std::map<std::string, std::function<nlohmann::ordered_json(const nlohmann::ordered_json&)>>;

// Starts the listener thread when `socket_path` is not empty. Failures are
// logged; the program runs on without the channel.
void start_test_control(Shell& shell, const std::string& socket_path, std::string window_label,
                        TestControlOps extra_ops = {});

}  // namespace ferrowick::shell
