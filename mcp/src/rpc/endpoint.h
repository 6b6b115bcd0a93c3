#pragma once
// Finding the desktop program's local RPC: the endpoint file's path, its URL
// and the bearer token. Everything is read anew for every call, so a restarted
// desktop program (new port, new token) is reached at once.

#include <expected>
#include <filesystem>
#include <string>

#include "rpc/environment.h"

namespace quarnelle::mcp {

struct Endpoint {
  std::string url;
  std::string token;
};

// QUARNELLE_RPC_ENDPOINT when it holds more than white space, else
// mcp-rpc.json under com.quarnelle.app in $XDG_DATA_HOME (absolute values
// only) or in $HOME/.local/share. The error is the failure text shown to the
// client.
std::expected<std::filesystem::path, std::string> endpoint_file_path(const Environment& env);

// Reads the endpoint file at `path`; QUARNELLE_TOKEN, when it holds more than
// white space, takes the place of the file's token.
std::expected<Endpoint, std::string> read_endpoint(const std::filesystem::path& path,
                                                   const Environment& env);

}  // namespace quarnelle::mcp
