/*
 * Copies the media that a package's records name out of the archive, one file at a time, against
 * an account of files and bytes held by reference. extract finds and opens the entry, tests its
 * declared size, takes a number, then streams the data through copy_capped into a new file that
 * PartialFile deletes unless the copy ends well. A dry run stops after the number and adds the
 * declared size instead. The real run needs a budget without the dry run's sums, or the same bytes
 * count twice.
 */
#include "services/project_package/package_media.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "services/project_package/package_records.h"
#include "services/project_package/package_texts.h"
#include "shared/atomic_file.h"
#include "shared/media_folder.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kCopyBlock = 8192;

// Removes the file it names unless released.
class PartialFile {
 public:
  PartialFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  // Runs on each early return of extract once the file exists, so a cut or damaged copy is
  // removed. A failed removal is ignored, as a destructor has no way to report it.
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  int fd() const { return fd_; }
  // Closes the file and keeps it when the close succeeded (errno tells why
  // not).
  bool keep() {
    // The descriptor becomes -1 whatever close answers, so the destructor cannot close it a second
    // time; after a failed close kept_ stays false and the file is removed.
    kept_ = ::close(std::exchange(fd_, -1)) == 0;
    return kept_;
  }

 private:
  std::filesystem::path path_;
  int fd_;
  bool kept_ = false;
};

enum class CopyEnd { Done, OverCap, ReadFailed };

// The end of the copy, or the error of a failed write.
Result<CopyEnd> copy_capped(PackageEntryReader& entry, int fd, std::uint64_t cap, std::uint64_t& written) {
  char block[kCopyBlock];
  for (;;) {
    // At the cap one more byte is asked for, to tell an entry that ends exactly here from one that
    // goes on. With a cap of 10000, blocks of 8192 and 1808 bytes lead to this probe; a cap of 0
    // starts with it.
    if (written == cap) {
      char one = 0;
      auto more = entry.read(&one, 1);
      if (!more) return CopyEnd::ReadFailed;
      return *more == 0 ? CopyEnd::Done : CopyEnd::OverCap;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, cap - written));
    auto got = entry.read(block, want);
    if (!got) return CopyEnd::ReadFailed;
    if (*got == 0) return CopyEnd::Done;
    QN_CHECK(write_all_to_fd(fd, std::string_view(block, *got)));
    written += *got;
  }
}

// The cause's kind (Io for the disk, InvalidInput for a folder leading out
// of the data directory) with the media path in front.
AppError write_failure(std::string_view media_path, AppError cause) {
  cause.text =
      fmt::format("工程包里的媒体 {} 写入失败，已中止导入并清理已写出的文件: {}", quoted_path(media_path), cause.text);
  return cause;
}

}  // namespace

// Keeps the last component that is neither empty nor ".": "shots\7.png/" gives "7.png", "shots/.."
// gives "media".
std::string media_file_name(std::string_view media_path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= media_path.size()) {
    const std::size_t slash = media_path.find_first_of("/\\", start);
    const std::string_view part =
        media_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (last.empty() || last == "..") return "media";
  return std::string(last);
}

Result<std::optional<std::string>> MediaExtractor::extract(std::string_view media_path) {
  if (trim_unicode_whitespace(media_path).empty()) return std::optional<std::string>{};
  const auto entry = archive_.find(media_entry_name(media_path));
  if (!entry) return std::optional<std::string>{};
  std::optional<PackageEntryReader> reader;
  if (!dry_run_) {
    // Opened before the number is taken, so an entry that cannot be opened uses up neither a
    // number nor bytes.
    reader = archive_.open_entry(*entry);
    if (!reader) return std::optional<std::string>{};
  }
  const std::uint64_t declared = entry->declared_size;
  // Stops at 0 where an unsigned difference would wrap. With a total limit of 100 and 70 extracted
  // the room is 30: a declared 30 passes, 31 is refused.
  const std::uint64_t room = budget_.total_limit > budget_.extracted ? budget_.total_limit - budget_.extracted : 0;
  if (declared > budget_.per_file_limit)
    return fail(AppError::invalid_input(fmt::format("工程包里的媒体 {} 声明解压后 {}，超过单个媒体上限 {}，已拒绝导入",
                                                    quoted_path(media_path), size_text(declared),
                                                    size_text(budget_.per_file_limit))));
  if (declared > room)
    return fail(AppError::invalid_input(fmt::format(
        "工程包里的媒体 {} 声明解压后 {}，加上已解出的 {} 将超过总量上限 {}，已拒绝导入", quoted_path(media_path),
        size_text(declared), size_text(budget_.extracted), size_text(budget_.total_limit))));
  // The number keeps equal last components apart: "a/1.png" and "b/1.png" become "00000_1.png" and
  // "00001_1.png". It stays used even when the copy then fails.
  const std::string name = fmt::format("{:05}_{}", budget_.files, media_file_name(media_path));
  ++budget_.files;
  if (dry_run_) {
    budget_.extracted += declared;
    return std::optional<std::string>{name};
  }

  auto folder = folder_path();
  if (!folder) return fail(write_failure(media_path, std::move(folder).error()));
  const std::filesystem::path target = *folder / name;
  // O_EXCL makes an existing file an error, and PartialFile takes over only after a successful
  // open, so a file that was already there is not deleted.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(write_failure(media_path, io_error_from_errno(errno)));
  PartialFile file(target, fd);
  const std::uint64_t cap = std::min(room, budget_.per_file_limit);
  std::uint64_t written = 0;
  // An entry known to hold more than the cap is over it before a byte is
  // read, as it would be once read.
  auto copied = entry->held_size > cap ? CopyEnd::OverCap : copy_capped(*reader, file.fd(), cap, written);
  if (!copied) return fail(write_failure(media_path, std::move(copied).error()));
  switch (*copied) {
    case CopyEnd::OverCap: {
      const std::string limit = cap == budget_.per_file_limit
                                    ? fmt::format("单个媒体上限 {}", size_text(budget_.per_file_limit))
                                    : fmt::format("总量上限 {}（此前已解出 {}）", size_text(budget_.total_limit),
                                                  size_text(budget_.extracted));
      return fail(AppError::invalid_input(fmt::format(
          "工程包里的媒体 {} 实际解压后超过{}（条目声明大小为 {}，与实际不符），已中止导入并清理已写出的文件",
          quoted_path(media_path), limit, size_text(declared))));
    }
    case CopyEnd::ReadFailed: return std::optional<std::string>{};
    case CopyEnd::Done: break;
  }
  // errno is read while the return value is built, before the destructor of file makes further
  // system calls.
  if (!file.keep()) return fail(write_failure(media_path, io_error_from_errno(errno)));
  budget_.extracted += written;
  return std::optional<std::string>{name};
}

Result<std::filesystem::path> MediaExtractor::folder_path() {
  if (!made_folder_) {
    QN_TRY(std::filesystem::path made, make_media_folder(data_dir_, folder_));
    made_folder_ = std::move(made);
  }
  return *made_folder_;
}

Result<std::optional<std::string>> MediaExtractor::extract_once(std::string_view media_path) {
  const std::string key(media_path);
  // The key is the raw text, so "a\b.png" and "a/b.png" reach the same entry yet give two files,
  // both counted. A result without a file is remembered too; an error is not.
  if (const auto known = cache_.find(key); known != cache_.end()) return known->second;
  QN_TRY(auto result, extract(media_path));
  cache_.emplace(key, result);
  return result;
}

}  // namespace quarnelle
