#include "shared/abandoned_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>

#include "shared/dir_entries.h"

namespace quarnelle {
namespace {

constexpr std::size_t kSuffixDigits = 16;
// A temporary entry changed more recently than this may still be a live
// writer's that has just closed it to rename it.
constexpr std::chrono::seconds kQuietBeforeRemoval{5};

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool quiet_for_a_while(const struct stat& info) {
  const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
  return std::chrono::system_clock::now() - changed >= kQuietBeforeRemoval;
}

// Removes the entry when it is a regular file or a real folder that no live
// writer locks and that has been quiet for a while.
bool remove_if_abandoned(const std::filesystem::path& entry) {
  // Looked at before it is opened: nothing but a file or a folder is opened.
  struct stat seen {};
  if (::lstat(entry.c_str(), &seen) != 0 || !(S_ISREG(seen.st_mode) || S_ISDIR(seen.st_mode))) return false;
  const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool removed = false;
  if (::fstat(fd, &info) == 0 && info.st_ino == seen.st_ino && info.st_dev == seen.st_dev && quiet_for_a_while(info) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Held by this call now, so no writer can be working in it.
    if (S_ISREG(info.st_mode)) {
      removed = ::unlink(entry.c_str()) == 0;
    } else {
      removed = remove_folder(entry);
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

bool is_temporary_name_of(std::string_view name, std::string_view target_name) {
  // "." + target name + "." + 16 hex + ".tmp"
  const std::size_t length = 1 + target_name.size() + 1 + kSuffixDigits + 4;
  if (target_name.empty() || name.size() != length || !name.starts_with('.') || !name.ends_with(".tmp")) return false;
  if (name.substr(1, target_name.size()) != target_name || name[1 + target_name.size()] != '.') return false;
  return is_lower_hex(name.substr(2 + target_name.size(), kSuffixDigits));
}

bool hold_as_live_writer(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::size_t remove_abandoned_temporaries(const std::filesystem::path& target) {
  const std::string target_name = target.filename().string();
  if (target_name.empty()) return 0;
  const auto parent = target.parent_path();
  std::size_t removed = 0;
  for (const auto& entry : list_dir_paths(parent.empty() ? std::filesystem::path(".") : parent)) {
    if (is_temporary_name_of(entry.filename().string(), target_name) && remove_if_abandoned(entry)) ++removed;
  }
  return removed;
}

}  // namespace quarnelle
