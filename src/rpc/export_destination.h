#pragma once
// The one guard of every file an RPC export writes: `dest` must be an
// absolute local path with an allowed extension, in an existing folder
// outside the application's own folders (data, logs, cache, configuration,
// which hold the database, the key and the endpoint token), and an existing
// regular file is replaced only with overwrite=true. Nothing is written.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/rpc_args.h"
#include "rpc/rpc_error.h"

namespace quarnelle::rpc {

struct ExportDestination {
  std::string path;
  std::filesystem::path data_dir;
};

RpcResult<ExportDestination> check_export_destination(const Args& args, const std::filesystem::path& data_dir,
                                                      const std::vector<std::string_view>& extensions);

}  // namespace quarnelle::rpc
