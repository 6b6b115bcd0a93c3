#include "database/open_database.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/schema.h"
#include "shared/atomic_file.h"
#include "shared/logging.h"
#include "shared/os_error.h"

namespace quarnelle::database {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// app.db itself, then its side files.
constexpr const char* kDatabaseFileSuffixes[] = {"", "-wal", "-shm", "-journal"};

// Group and other bits removed (and execute bits, which a data file never needs).
Status narrow_to_owner(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return fail(io_error_from_errno(errno));
  const mode_t mode = info.st_mode & 07777;
  if ((mode & ~mode_t{0600}) != 0 && ::fchmod(fd, mode & 0600) != 0) return fail(io_error_from_errno(errno));
  return {};
}

// app.db and its side files are readable by their owner only, whatever the
// umask: a new app.db is created 0600 before SQLite opens it (SQLite gives
// its -wal, -shm and -journal files the mode of the database file), and the
// files of an earlier version, made with the umask's mode, are narrowed.
Status make_database_files_private(const std::filesystem::path& file) {
  QN_CHECK(check_path_has_no_nul(file));
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    const bool set = ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    if (!set) return fail(io_error_from_errno(error));
  } else if (errno != EEXIST) {
    return fail(io_error_from_errno(errno));
  }
  for (const char* suffix : kDatabaseFileSuffixes) {
    const std::string name = file.string() + suffix;
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;  // absent; SQLite reports a real problem when it opens the file
    auto narrowed = narrow_to_owner(fd);
    ::close(fd);
    QN_CHECK(narrowed);
  }
  return {};
}

// SQLite answers "database is locked" at once, without its busy handler,
// when the journal mode cannot change because another process is using the
// file (a second process opening a new file while the first sets it up), so
// the switch is retried here for as long as the busy time-out would wait.
Status enable_wal_waiting(Connection& connection) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto enabled = connection.enable_wal();
    if (enabled || (sqlite3_extended_errcode(connection.handle()) & 0xFF) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= give_up) {
      return enabled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<Connection> open_and_migrate(const std::filesystem::path& data_dir, std::int32_t target_version) {
  const std::filesystem::path file = data_dir / "app.db";
  const std::string shown_path = file.string();
  QN_CHECK(make_database_files_private(file));
  QN_TRY(Connection connection, Connection::open(file));
  QN_CHECK(connection.set_busy_timeout_ms(kBusyTimeoutMs));
  // Refuse a newer or unknown file before switching its journal mode, so the
  // file stays exactly as the newer program left it.
  QN_TRY(std::int32_t version, get_user_version(connection));
  QN_CHECK(check_supported_version(version));
  QN_CHECK(enable_wal_waiting(connection));
  QN_CHECK(migrate_database_to(connection, target_version));
  module_logger("quarnelle_lib::database")->info("数据库初始化完成: {}", shown_path);
  return connection;
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& data_dir) {
  return open_and_migrate(data_dir, SCHEMA_VERSION);
}

Result<Connection> open_database_at_version(const std::filesystem::path& data_dir,
                                            std::int32_t target_version) {
  return open_and_migrate(data_dir, target_version);
}

}  // namespace quarnelle::database
