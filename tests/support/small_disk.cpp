#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quarnelle::testing {

namespace {

constexpr unsigned long kMountFlags = MS_NOSUID | MS_NODEV;

}  // namespace

SmallDisk::SmallDisk(std::filesystem::path folder, const std::string& size) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", kMountFlags, ("size=" + size).c_str()) == 0;
  if (!mounted_) why_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::resize(const std::string& size) const {
  return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | kMountFlags, ("size=" + size).c_str()) == 0;
}

bool SmallDisk::fill(std::size_t keep) const {
  const std::filesystem::path filler = folder_ / kFillerName;
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(1 << 16, 'f');
  off_t size = 0;
  int error = 0;
  for (;;) {
    const ssize_t wrote = ::write(fd, block.data(), block.size());
    if (wrote > 0) {
      size += wrote;
      continue;
    }
    error = wrote < 0 ? errno : ENOSPC;
    if (error != EINTR) break;
  }
  const off_t kept = static_cast<off_t>(keep);
  const bool truncated = ::ftruncate(fd, size > kept ? size - kept : 0) == 0;
  ::close(fd);
  return error == ENOSPC && truncated;
}

void SmallDisk::make_room() const {
  std::error_code ignored;
  std::filesystem::remove(folder_ / kFillerName, ignored);
}

}  // namespace quarnelle::testing
