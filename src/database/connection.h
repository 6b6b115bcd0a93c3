#pragma once
// Thin RAII wrapper over one SQLite connection.
//
// Every failure is an AppError of kind Database whose text is SQLite's own
// message for the failure (sqlite3_errmsg, or sqlite3_errstr when there is no
// connection to ask); a full disk (SQLITE_FULL) says so in Chinese first:
// "{kDiskFullAdvice}（database or disk is full）". Nothing here throws.
//
// Thread-safety: a Connection is not thread-safe (it is opened without SQLite's
// own mutex). Share it only through `Database` (database.h), whose lock
// serialises every statement of the process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/sqlite_error.h"
#include "shared/app_error.h"

struct sqlite3;

namespace quarnelle::database {

class Statement;

// Read-write, create when missing, URI file names, no SQLite mutex.
int default_open_flags();

class Connection {
 public:
  // Opens `file` with `flags` (SQLITE_OPEN_*), switches extended result codes
  // on. The connection is closed again when opening fails.
  static Result<Connection> open(const std::filesystem::path& file, int flags = default_open_flags());

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Closes the connection now. The last connection to a WAL database copies
  // the log into the database file and removes the -wal and -shm files.
  // Fails, and stays open, while a statement made from it is still alive.
  Status close();

  // Runs a text of one or more statements, each in its own step; rows that a
  // statement returns are ignored. Stops at the first failure (the statements
  // before it stay applied unless a transaction surrounds them).
  Status exec_batch(std::string_view sql);

  // Prepares one statement, runs it without parameters to its end and
  // answers the number of rows it changed.
  Result<std::uint64_t> execute(std::string_view sql);

  // Prepares exactly one statement (text after it is refused).
  Result<Statement> prepare(std::string_view sql);

  Status set_busy_timeout_ms(int milliseconds);
  // "PRAGMA journal_mode = WAL"; fails when SQLite answers another mode.
  Status enable_wal();

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT/UPDATE/DELETE.
  std::uint64_t changes() const;
  bool in_transaction() const;

  // The Database error for result code `rc` with SQLite's own text.
  AppError error_for(int rc) const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace quarnelle::database
