#include "app/data_dir_lock.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/os_error.h"

namespace quarnelle {

namespace fs = std::filesystem;

Status prepare_private_data_dir(const fs::path& data_dir) {
  QN_CHECK(check_path_has_no_nul(data_dir));
  const fs::path parent = data_dir.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return fail(io_error_from_errno(error.value()));
  }
  if (::mkdir(data_dir.c_str(), 0700) == 0) {
    // mkdir applies the umask, which may only narrow 0700; set it exactly.
    if (::chmod(data_dir.c_str(), 0700) != 0) return fail(io_error_from_errno(errno));
    return {};
  }
  if (errno != EEXIST) return fail(io_error_from_errno(errno));
  struct stat info{};
  if (::stat(data_dir.c_str(), &info) != 0) return fail(io_error_from_errno(errno));
  if (!S_ISDIR(info.st_mode)) return fail(io_error_from_errno(ENOTDIR));
  // A folder made by an earlier version with the umask's mode: narrowed, as
  // it holds the works and the token hashes. A folder of another owner (one
  // the user pointed the program at) is left as it is.
  if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
      ::chmod(data_dir.c_str(), info.st_mode & 07700) != 0) {
    return fail(io_error_from_errno(errno));
  }
  return {};
}

Result<DataDirLock> DataDirLock::acquire(const fs::path& data_dir) {
  const fs::path file = data_dir / kDataDirLockFileName;
  QN_CHECK(check_path_has_no_nul(file));
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(io_error_from_errno(errno));
  DataDirLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return fail(AppError::custom(fmt::format("数据目录正被另一个 Quarnelle 进程使用：{}", data_dir.string())));
    return fail(io_error_from_errno(errno));
  }
  return lock;
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quarnelle
