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

namespace quarnelle {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::filesystem::path folder_of(const std::filesystem::path& target) {
  const auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Opens a new temporary file beside `target`, created exclusively so that no
// other writer or planted file can be reused.
Result<std::pair<std::filesystem::path, int>> create_temporary_beside(const std::filesystem::path& target,
                                                                      mode_t create_mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    QN_TRY(std::string suffix, random_hex(8));
    const auto path = folder_of(target) / fmt::format(".{}.{}.tmp", target.filename().string(), suffix);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
    if (fd >= 0) {
      // Held while the file lives, so that the clean-up of the next writer
      // tells it from one a killed writer left.
      hold_as_live_writer(fd);
      return std::pair{path, fd};
    }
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

// ---- ReplacementFile ------------------------------------------------------------

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target, std::optional<mode_t> mode) {
  QN_CHECK(check_path_has_no_nul(target));
  remove_abandoned_temporaries(target);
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
  remove_abandoned_temporaries(target);
  QN_TRY(auto created, create_temporary_beside(target, mode));
  return ReplacementFile(target, std::move(created.first), created.second);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_) ::unlink(temporary_.c_str());
  committed_ = true;
}

Status ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(io_error_from_errno(EBADF));
  return write_all_to_fd(fd_, bytes);
}

Status ReplacementFile::sync_and_close() {
  if (fd_ < 0) return fail(io_error_from_errno(EBADF));
  if (::fsync(fd_) != 0) return fail(io_error_from_errno(errno));
  const int fd = std::exchange(fd_, -1);
  // Closed now so that the error close reports is seen.
  if (::close(fd) != 0) return fail(io_error_from_errno(errno));
  return {};
}

Status ReplacementFile::commit() {
  QN_CHECK(sync_and_close());
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(io_error_from_errno(errno));
  committed_ = true;
  return sync_folder(folder_of(target_));
}

Result<bool> ReplacementFile::commit_if_absent() {
  QN_CHECK(sync_and_close());
  // link() never replaces: the name appears with the whole content, or the
  // call fails because another file holds it.
  if (::link(temporary_.c_str(), target_.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return fail(io_error_from_errno(errno));
  }
  ::unlink(temporary_.c_str());
  committed_ = true;
  QN_CHECK(sync_folder(folder_of(target_)));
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
