#include "shared/atomic_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shared/os_error.h"
#include "shared/random.h"

namespace quarnelle {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Closes now so the caller sees the error close reports.
  int close_checked() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename succeeded.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

std::filesystem::path folder_of(const std::filesystem::path& target) {
  const auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Opens a new temporary file beside `target`, created exclusively so that no
// other writer or planted file can be reused.
Result<std::pair<std::filesystem::path, int>> create_temporary_beside(
    const std::filesystem::path& target, mode_t create_mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    QN_TRY(std::string suffix, random_hex(8));
    const auto path = folder_of(target) /
                      fmt::format(".{}.{}.tmp", target.filename().string(), suffix);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
    if (fd >= 0) return std::pair{path, fd};
    if (errno != EEXIST) return fail(io_error_from_errno(errno));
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

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             std::optional<mode_t> mode) {
  std::optional<mode_t> final_mode = mode;
  struct stat existing{};
  if (!final_mode && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    final_mode = existing.st_mode & 07777;

  // Created no wider than the wanted mode, then set exactly (the umask may
  // have removed bits) before anything is written.
  QN_TRY(auto created, create_temporary_beside(target, final_mode.value_or(0666)));
  TemporaryFile temporary(created.first);
  UniqueFd fd(created.second);
  if (final_mode && ::fchmod(fd.get(), *final_mode) != 0) return fail(io_error_from_errno(errno));
  QN_CHECK(write_all_to_fd(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return fail(io_error_from_errno(errno));
  if (fd.close_checked() != 0) return fail(io_error_from_errno(errno));
  if (::rename(temporary.path().c_str(), target.c_str()) != 0)
    return fail(io_error_from_errno(errno));
  temporary.keep();
  return sync_folder(folder_of(target));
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

Status write_file_in_place(const std::filesystem::path& target, std::string_view bytes) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(io_error_from_errno(errno));
  QN_CHECK(write_all_to_fd(fd.get(), bytes));
  if (fd.close_checked() != 0) return fail(io_error_from_errno(errno));
  return {};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(io_error_from_errno(errno));
  std::string content;
  struct stat info{};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace quarnelle
