#include "shared/atomic_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shared/abandoned_temporaries.h"
#include "shared/input_file.h"
#include "shared/os_error.h"
#include "shared/random.h"
#include "shared/unique_fd.h"

namespace quarnelle {
namespace {

std::filesystem::path folder_of(const std::filesystem::path& target) {
  const auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string proc_fd_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

// A file of no name in `folder` (the kernel removes it with its last
// descriptor, so a killed writer leaves nothing), or -1 where the file
// system or the system cannot make one, or cannot give it a name later
// (that goes through /proc).
int open_unnamed_in(const std::filesystem::path& folder, mode_t create_mode) {
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode);
  if (fd >= 0) hold_as_live_writer(fd);
  return fd;
}

std::filesystem::path temporary_name_beside(const std::filesystem::path& target, const std::string& suffix) {
  return folder_of(target) / fmt::format(".{}.{}.tmp", target.filename().string(), suffix);
}

// Opens a new temporary file beside `target`: one of no name where the file
// system allows, else one of a temporary name, created exclusively so that
// no other writer or planted file can be reused. The path is empty for the
// first kind.
Result<std::pair<std::filesystem::path, int>> create_temporary_beside(const std::filesystem::path& target,
                                                                      mode_t create_mode) {
  if (const int fd = open_unnamed_in(folder_of(target), create_mode); fd >= 0)
    return std::pair{std::filesystem::path(), fd};
  for (int attempt = 0; attempt < 16; ++attempt) {
    QN_TRY(std::string suffix, random_hex(8));
    const auto path = temporary_name_beside(target, suffix);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
    if (fd < 0) {
      if (errno != EEXIST) return fail(io_error_from_errno(errno));
      continue;
    }
    // Held while the file lives, so that the clean-up of the next writer
    // tells it from one a killed writer left.
    if (claim_as_live_writer(fd, path)) return std::pair{path, fd};
    ::close(fd);
  }
  return fail(io_error_from_errno(EEXIST));
}

Status sync_folder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(io_error_from_errno(errno));
  // Some file systems cannot sync a folder; the rename has happened anyway.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(io_error_from_errno(errno));
  return {};
}

}  // namespace

// ---- ReplacementFile ------------------------------------------------------------

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target, std::optional<mode_t> mode) {
  QN_CHECK(check_path_has_no_nul(target));
  remove_abandoned_temporaries_in(folder_of(target));
  std::optional<mode_t> final_mode = mode;
  struct stat existing {};
  if (!final_mode && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    final_mode = existing.st_mode & 07777;

  // Created no wider than the wanted mode, then set exactly (the umask may
  // have removed bits) before anything is written.
  QN_TRY(auto created, create_temporary_beside(target, final_mode.value_or(0666)));
  ReplacementFile file(target, std::move(created.first), created.second);
  if (final_mode && ::fchmod(file.fd_, *final_mode) != 0) return fail(io_error_from_errno(errno));
  return file;
}

Result<ReplacementFile> ReplacementFile::create_no_wider_than(const std::filesystem::path& target, mode_t mode) {
  QN_CHECK(check_path_has_no_nul(target));
  remove_abandoned_temporaries_in(folder_of(target));
  QN_TRY(auto created, create_temporary_beside(target, mode));
  return ReplacementFile(target, std::move(created.first), created.second);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)),
      synced_(other.synced_) {}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  committed_ = true;
}

Status ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(io_error_from_errno(EBADF));
  synced_ = false;
  return write_all_to_fd(fd_, bytes);
}

Status ReplacementFile::sync() {
  if (fd_ < 0 || committed_) return fail(io_error_from_errno(EBADF));
  if (::fsync(fd_) != 0) return fail(io_error_from_errno(errno));
  synced_ = true;
  return {};
}

int ReplacementFile::link_at(const std::filesystem::path& name) const {
  const int linked = temporary_.empty()
                         ? ::linkat(AT_FDCWD, proc_fd_path(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW)
                         : ::link(temporary_.c_str(), name.c_str());
  return linked == 0 ? 0 : errno;
}

void ReplacementFile::finish() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  committed_ = true;
  // The lock goes only now, once no temporary name is left: its data is
  // already on disk (sync), so closing has nothing more to report.
  ::close(std::exchange(fd_, -1));
}

Status ReplacementFile::commit() {
  QN_CHECK(sync());
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(io_error_from_errno(errno));
    temporary_.clear();
  } else {
    // A name of its own first, then renamed over the target: the target is
    // replaced in one step, whole.
    for (int attempt = 0;; ++attempt) {
      QN_TRY(std::string suffix, random_hex(8));
      const auto named = temporary_name_beside(target_, suffix);
      const int error = link_at(named);
      if (error == EEXIST && attempt < 16) continue;
      if (error != 0) return fail(io_error_from_errno(error));
      if (::rename(named.c_str(), target_.c_str()) != 0) {
        const int renamed = errno;
        ::unlink(named.c_str());
        return fail(io_error_from_errno(renamed));
      }
      break;
    }
  }
  finish();
  return sync_folder(folder_of(target_));
}

Result<bool> ReplacementFile::commit_if_absent() { return commit_if_absent_as(target_); }

Result<bool> ReplacementFile::commit_if_absent_as(const std::filesystem::path& name) {
  QN_CHECK(check_path_has_no_nul(name));
  // Tried under one name after another: synced once.
  if (!synced_) QN_CHECK(sync());
  // A link never replaces: the name appears with the whole content, or the
  // call fails because another file holds it.
  if (const int error = link_at(name); error != 0) {
    if (error == EEXIST) return false;
    return fail(io_error_from_errno(error));
  }
  finish();
  QN_CHECK(sync_folder(folder_of(name)));
  return true;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> mode) {
  QN_TRY(ReplacementFile file, ReplacementFile::create(target, mode));
  QN_CHECK(file.write(bytes));
  return file.commit();
}

// ---- writing and reading --------------------------------------------------------

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
  QN_TRY(const InputFile file, InputFile::open(path, max_bytes));
  return file.read_all();
}

}  // namespace quarnelle
