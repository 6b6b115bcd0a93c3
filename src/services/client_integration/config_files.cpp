#include "services/client_integration/config_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/client_integration/json_config_text.h"
#include "shared/atomic_file.h"
#include "shared/logging.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::client_integration {

namespace fs = std::filesystem;

namespace {

AppError errno_error() { return AppError::io(std::strerror(errno)); }

fs::path side_file(const fs::path& target, std::string_view suffix) {
  return target.parent_path() / (target.filename().string() + std::string(suffix));
}

// Writes `bytes` to `file` (created owner-only when new, else truncated).
Status write_whole(const fs::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_error());
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      AppError error = errno_error();
      ::close(fd);
      return fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(errno_error());
  return {};
}

// The clients' files are read like any outside file, within their own cap: a
// FIFO, a device, a file beyond the cap or a pseudo-file without end is
// refused rather than waited on or read into memory. Every refusal is Io.
Result<std::string> read_whole(const fs::path& file) {
  auto bytes = read_file_bytes(file, kClientConfigReadLimit);
  if (!bytes) return fail(AppError::io(to_valid_utf8(bytes.error().text)));
  return bytes;
}

Status copy_whole_file(const fs::path& from, const fs::path& to) {
  QN_TRY(std::string bytes, read_whole(from));
  return write_whole(to, bytes);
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

Status write_config_file_safely(const fs::path& file, const std::string& text) {
  std::error_code error;
  fs::path target = file;
  if (fs::is_symlink(file, error)) {
    target = fs::canonical(file, error);
    if (error) return fail(AppError::io(error.message()));
  }
  if (target.has_parent_path() && !target.parent_path().empty() && !fs::exists(target.parent_path(), error)) {
    fs::create_directories(target.parent_path(), error);
    if (error) return fail(AppError::io(error.message()));
  }
  const bool exists = fs::exists(target, error);
  if (exists && fs::is_regular_file(target, error) && fs::file_size(target, error) > 0 && !error) {
    const fs::path original = side_file(target, ".quarnelle.orig");
    if (!fs::exists(original, error)) QN_CHECK(copy_whole_file(target, original));
    QN_CHECK(copy_whole_file(target, side_file(target, ".quarnelle.bak")));
  }
  const fs::path temporary = side_file(target, ".quarnelle.tmp");
  if (auto written = write_whole(temporary, text); !written) {
    fs::remove(temporary, error);
    return written;
  }
  if (exists) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) ::chmod(temporary.c_str(), info.st_mode & 07777);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    module_logger("quarnelle_lib::services::client_integration")
        ->warn("[client_integration] 改名替换 {} 失败（{}），改为直接覆盖写", target.string(), std::strerror(errno));
    fs::remove(temporary, error);
    return write_whole(target, text);
  }
  return {};
}

}  // namespace quarnelle::client_integration
