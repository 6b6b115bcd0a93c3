#pragma once
// Local files named by an AI client: a source file argument must be an
// absolute local path with one of the listed extensions (also after links
// are followed), a regular file, and within a size limit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/rpc_args.h"
#include "rpc/rpc_error.h"

namespace quarnelle::rpc {

// The accepted absolute path (cleaned, not resolved), or the refusal: network
// shares and devices are "denied", everything else "error".
RpcResult<std::string> read_local_file_arg(const Args& args, std::string_view key,
                                           const std::vector<std::string_view>& extensions, std::uint64_t limit);

// The path's extension, lower-cased in ASCII, is one of `extensions`.
bool has_allowed_extension(const std::vector<std::string_view>& extensions, std::string_view path);

}  // namespace quarnelle::rpc
