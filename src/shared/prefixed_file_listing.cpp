#include "shared/prefixed_file_listing.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "shared/atomic_file.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<PrefixedFileListing> PrefixedFileListing::open(const std::filesystem::path& folder, std::string prefix) {
  QN_CHECK(check_path_has_no_nul(folder));
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr) return fail(io_error_from_errno(errno));
  return PrefixedFileListing(stream, std::move(prefix));
}

PrefixedFileListing::PrefixedFileListing(PrefixedFileListing&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), prefix_(std::move(other.prefix_)) {}

PrefixedFileListing& PrefixedFileListing::operator=(PrefixedFileListing&& other) noexcept {
  if (this != &other) {
    close();
    stream_ = std::exchange(other.stream_, nullptr);
    prefix_ = std::move(other.prefix_);
  }
  return *this;
}

PrefixedFileListing::~PrefixedFileListing() { close(); }

void PrefixedFileListing::close() {
  if (stream_ != nullptr) ::closedir(stream_);
  stream_ = nullptr;
}

bool PrefixedFileListing::is_regular_file(const dirent& entry) const {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
  // The file system gives no type in the entry: ask for the entry itself,
  // without following a link.
  struct stat status {};
  if (::fstatat(::dirfd(stream_), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return (status.st_mode & S_IFMT) == S_IFREG;
}

std::optional<std::string> PrefixedFileListing::next_file_name_with_prefix() {
  while (stream_ != nullptr) {
    errno = 0;
    const dirent* entry = ::readdir(stream_);
    if (entry == nullptr) {
      // The end of the folder or a failed read: either way the walk is over.
      close();
      return std::nullopt;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!is_regular_file(*entry)) continue;
    if (!is_valid_utf8(name)) continue;
    if (name.starts_with(prefix_)) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace quarnelle
