#include "shared/abandoned_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shared/dir_entries.h"

namespace quarnelle {
namespace {

constexpr std::size_t kSuffixDigits = 16;
bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool has_temporary_suffix(std::string_view name) {
  // "." + 16 hex + ".tmp" at the end
  if (!name.ends_with(".tmp") || name.size() < 1 + kSuffixDigits + 4) return false;
  const std::size_t dot = name.size() - 4 - kSuffixDigits - 1;
  return name[dot] == '.' && is_lower_hex(name.substr(dot + 1, kSuffixDigits));
}

// Removes the entry when it is a regular file or a real folder that no live
// writer locks.
bool remove_if_abandoned(const std::filesystem::path& entry) {
  // Looked at before it is opened: nothing but a file or a folder is opened.
  struct stat seen {};
  if (::lstat(entry.c_str(), &seen) != 0 || !(S_ISREG(seen.st_mode) || S_ISDIR(seen.st_mode))) return false;
  const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool removed = false;
  if (::fstat(fd, &info) == 0 && info.st_ino == seen.st_ino && info.st_dev == seen.st_dev &&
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
  if (target_name.empty() || name.size() != length || !name.starts_with('.')) return false;
  return name.substr(1, target_name.size()) == target_name && has_temporary_suffix(name);
}

bool is_temporary_name(std::string_view name) {
  // At least one character of a target's name.
  return name.size() > 1 + 1 + kSuffixDigits + 4 && name.starts_with('.') && has_temporary_suffix(name);
}

bool hold_as_live_writer(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool claim_as_live_writer(int fd, const std::filesystem::path& path) {
  if (!hold_as_live_writer(fd)) return false;
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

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

std::size_t remove_abandoned_temporaries_in(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  for (const auto& entry : list_dir_paths(folder.empty() ? std::filesystem::path(".") : folder)) {
    if (is_temporary_name(entry.filename().string()) && remove_if_abandoned(entry)) ++removed;
  }
  return removed;
}

}  // namespace quarnelle
