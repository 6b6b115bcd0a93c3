#pragma once
// The endpoint file mcp-rpc.json that quarnelle-mcp reads on every call:
// {"url": …, "token": …} pretty-printed with two-space indentation, no final
// newline, written in place with mode 0600 set on the descriptor before the
// token is written.

#include <filesystem>
#include <string>

#include "shared/app_error.h"

namespace quarnelle::rpc {

inline constexpr const char* kEndpointFileName = "mcp-rpc.json";

Status write_endpoint_file(const std::filesystem::path& file, const std::string& url, const std::string& token);

}  // namespace quarnelle::rpc
