#include "shared/replacement_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "shared/abandoned_temporaries.h"
#include "shared/dir_entries.h"
#include "shared/os_error.h"
#include "shared/random.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& target) {
  const auto parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// 0, or the system's error number (EEXIST or ENOTEMPTY when the name is taken).
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the check and the rename are two steps,
  // and a folder renamed onto an existing one only ever replaces an empty one.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<ReplacementFolder> ReplacementFolder::create(const fs::path& target) {
  remove_abandoned_temporaries_in(folder_of(target));
  for (int attempt = 0; attempt < 16; ++attempt) {
    QN_TRY(std::string suffix, random_hex(8));
    const fs::path path = folder_of(target) / fmt::format(".{}.{}.tmp", target.filename().string(), suffix);
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return fail(io_error_from_errno(errno));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      ::rmdir(path.c_str());
      return fail(io_error_from_errno(error));
    }
    if (claim_as_live_writer(fd, path)) return ReplacementFolder(target, path, fd);
    // A clean-up took it before the lock did: it is that clean-up's to remove.
    ::close(fd);
  }
  return fail(io_error_from_errno(EEXIST));
}

ReplacementFolder::ReplacementFolder(ReplacementFolder&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacementFolder::~ReplacementFolder() {
  if (!committed_) remove_folder(temporary_);
  if (fd_ >= 0) ::close(fd_);
}

Result<bool> ReplacementFolder::commit_if_absent() {
  if (committed_) return fail(io_error_from_errno(EINVAL));
  const int error = rename_without_replacing(temporary_, target_);
  if (error == EEXIST || error == ENOTEMPTY) return false;
  if (error != 0) return fail(io_error_from_errno(error));
  committed_ = true;
  // The lock goes only now: the folder is no longer under its temporary name.
  ::close(std::exchange(fd_, -1));
  const int parent = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent >= 0) {
    ::fsync(parent);
    ::close(parent);
  }
  return true;
}

}  // namespace quarnelle
