#include "services/client_integration/config_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "services/client_integration/json_config_text.h"
#include "shared/atomic_file.h"
#include "shared/logging.h"
#include "shared/os_error.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::client_integration {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOwnerOnly = 0600;

AppError errno_error() { return io_error_from_errno(errno); }

fs::path side_file(const fs::path& target, std::string_view suffix) {
  return target.parent_path() / (target.filename().string() + std::string(suffix));
}

constexpr const char* kOriginal = ".quarnelle.orig";
constexpr const char* kBackup = ".quarnelle.bak";
constexpr const char* kTemporary = ".quarnelle.tmp";

enum class SideFile { Absent, Ours };

// What holds a side file's name: nothing, or a regular file of this user that
// the program may replace. Anything else is refused, so that nothing is ever
// written through it or in its place.
Result<SideFile> inspect_side_file(const fs::path& side) {
  struct stat info {};
  if (::lstat(side.c_str(), &info) != 0) {
    if (errno == ENOENT) return SideFile::Absent;
    return fail(errno_error());
  }
  if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) return SideFile::Ours;
  return fail(AppError::io(fmt::format(
      "{} 已存在，但不是 Quarnelle 留下的普通文件（可能是链接）。为免写到别处，Quarnelle 没有写入；请先移走它",
      to_valid_utf8(side.native()))));
}

// Each side file's name, looked at before anything is written, so that a
// refused name leaves the folder as it was.
struct SideNames {
  SideFile original;
  SideFile backup;
  SideFile temporary;
};

Result<SideNames> inspect_side_files(const fs::path& target) {
  QN_TRY(SideFile original, inspect_side_file(side_file(target, kOriginal)));
  QN_TRY(SideFile backup, inspect_side_file(side_file(target, kBackup)));
  QN_TRY(SideFile temporary, inspect_side_file(side_file(target, kTemporary)));
  return SideNames{original, backup, temporary};
}

// Sets `mode` (before any byte, so a token is never readable by others),
// writes `bytes`, syncs and closes `fd`.
Status write_and_close(int fd, std::string_view bytes, std::optional<mode_t> mode) {
  Status written;
  if (mode && ::fchmod(fd, *mode) != 0) written = fail(errno_error());
  if (written) written = write_all_to_fd(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(errno_error());
  if (::close(fd) != 0 && written) written = fail(errno_error());
  return written;
}

// NAME.quarnelle.tmp, created afresh (exclusively, never through a link)
// after a stale one of this user's, left by an earlier edit, is removed; one
// this call made is removed again when writing it fails.
Status write_new_temporary(const fs::path& temporary, SideFile found, std::string_view bytes,
                           std::optional<mode_t> mode) {
  if (found == SideFile::Ours && ::unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(errno_error());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return fail(errno_error());
  Status written = write_and_close(fd, bytes, mode);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Status write_in_place(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return fail(errno_error());
  return write_and_close(fd, bytes, mode);
}

// The clients' files are read like any outside file, within their own cap: a
// FIFO, a device, a file beyond the cap or a pseudo-file without end is
// refused rather than waited on or read into memory. Every refusal is Io.
Result<std::string> read_whole(const fs::path& file) {
  auto bytes = read_file_bytes(file, kClientConfigReadLimit);
  if (!bytes) return fail(AppError::io(to_valid_utf8(bytes.error().text)));
  return bytes;
}

// NAME.quarnelle.orig is written once, whole or not at all (a temporary
// file linked into place, which never replaces what holds the name);
// NAME.quarnelle.bak is replaced whole through a temporary file and a rename.
Status keep_backups(const fs::path& target, const SideNames& names) {
  QN_TRY(std::string before, read_whole(target));
  if (names.original == SideFile::Absent) {
    QN_TRY(ReplacementFile copy, ReplacementFile::create(side_file(target, kOriginal), kOwnerOnly));
    QN_CHECK(copy.write(before));
    QN_CHECK(copy.commit_if_absent());
  }
  return write_file_atomically(side_file(target, kBackup), before, kOwnerOnly);
}

}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const fs::path& file) {
  if (Status named = check_path_has_no_nul(file); !named) return fail(AppError::io(named.error().text));
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) return std::optional<std::string>{};
  QN_TRY(std::string bytes, read_whole(file));
  if (!is_valid_utf8(bytes)) return fail(AppError::io("stream did not contain valid UTF-8"));
  return std::optional<std::string>{std::move(bytes)};
}

Result<nlohmann::ordered_json> read_json_config(const fs::path& file) {
  QN_TRY(auto text, read_file_if_exists(file));
  if (!text || is_blank(*text)) return nlohmann::ordered_json::object();
  if (auto kept = parse_json_keeping_numbers(*text)) return std::move(*kept);
  // Refused: the strict reader gives the reason. A key given twice keeps its
  // last value, as the clients read it.
  return parse_strict_json(*text, last_repeated_key_wins());
}

Status write_config_file_safely(const fs::path& file, const std::string& text, ConfigFileMode mode) {
  std::error_code error;
  fs::path target = file;
  if (fs::is_symlink(file, error)) {
    target = fs::canonical(file, error);
    if (error) return fail(io_error_from_code(error));
  }
  if (target.has_parent_path() && !target.parent_path().empty() && !fs::exists(target.parent_path(), error)) {
    fs::create_directories(target.parent_path(), error);
    if (error) return fail(io_error_from_code(error));
  }
  QN_TRY(SideNames names, inspect_side_files(target));
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISREG(existing.st_mode) && existing.st_size > 0) QN_CHECK(keep_backups(target, names));
  std::optional<mode_t> final_mode;
  if (mode == ConfigFileMode::OwnerOnly) final_mode = kOwnerOnly;
  else if (exists) final_mode = existing.st_mode & 07777;

  const fs::path temporary = side_file(target, kTemporary);
  QN_CHECK(write_new_temporary(temporary, names.temporary, text, final_mode));
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    module_logger("quarnelle_lib::services::client_integration")
        ->warn("[client_integration] 改名替换 {} 失败（{}），改为直接覆盖写", target.string(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return write_in_place(target, text, final_mode);
  }
  return {};
}

}  // namespace quarnelle::client_integration
