#include "rpc/endpoint_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "shared/logging.h"

namespace quarnelle::rpc {

namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Status write_endpoint_file(const std::filesystem::path& file, const std::string& url, const std::string& token) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["url"] = url;
  body["token"] = token;
  const std::string text = body.dump(2);

  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(AppError::io(errno_text()));
  // Narrow an existing file before the token goes in; a failure is only a
  // warning, as the file may belong to a filesystem without modes.
  if (::fchmod(fd, 0600) != 0)
    module_logger("quarnelle_lib::services::mcp_host")
        ->warn("mcp-rpc.json 权限收敛失败（非致命）: {}", errno_text());
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string why = errno_text();
      ::close(fd);
      return fail(AppError::io(why));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(AppError::io(errno_text()));
  return {};
}

}  // namespace quarnelle::rpc
