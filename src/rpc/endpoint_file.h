#pragma once
// The endpoint file mcp-rpc.json that quarnelle-mcp reads on every call:
// {"url": …, "token": …} pretty-printed with two-space indentation, no final
// newline. Written as other replaced files are (atomic_file.h): a temporary
// file beside it, created no wider than 0600 and set to 0600 on its
// descriptor before the token is written, then renamed over the old one, so
// a link planted at the name is replaced and its target never written.
// Errors: Io with the system's text.

#include <filesystem>
#include <string>

#include "shared/app_error.h"

namespace quarnelle::rpc {

inline constexpr const char* kEndpointFileName = "mcp-rpc.json";

Status write_endpoint_file(const std::filesystem::path& file, const std::string& url, const std::string& token);

}  // namespace quarnelle::rpc
