#include "rpc/endpoint_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "shared/atomic_file.h"
#include "shared/logging.h"

namespace quarnelle::rpc {

Status write_endpoint_file(const std::filesystem::path& file, const std::string& url, const std::string& token) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["url"] = url;
  body["token"] = token;

  QN_TRY(ReplacementFile replacement, ReplacementFile::create_no_wider_than(file, 0600));
  // Exactly 0600 before the token goes in; a failure is only a warning, as
  // the file may belong to a filesystem without modes (it was created no
  // wider than 0600 anyway).
  if (::fchmod(replacement.fd(), 0600) != 0)
    module_logger("quarnelle_lib::services::mcp_host")
        ->warn("mcp-rpc.json 权限收敛失败（非致命）: {}", std::strerror(errno));
  QN_CHECK(replacement.write(body.dump(2)));
  return replacement.commit();
}

}  // namespace quarnelle::rpc
