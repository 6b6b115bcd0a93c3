#include "shared/file_primitives.h"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "shared/os_error.h"

namespace quarnelle {

Status check_path_has_no_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return fail(AppError::invalid_input("路径中含有空字符（\\0），已拒绝"));
  return {};
}

Status write_all_to_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace quarnelle
