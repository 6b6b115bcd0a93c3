/*
 * Opens, owns and closes one SQLite handle and turns SQLite's result codes into AppErrors. db_ is
 * null once the object is moved from or closed, and the destructor, move assignment and close()
 * test for that. The other methods pass db_ straight to SQLite, so they belong before close().
 */
#include "database/connection.h"

#include <sqlite3.h>

#include <utility>

#include <fmt/format.h>

#include "database/statement.h"
#include "shared/ascii.h"

namespace quarnelle::database {

int default_open_flags() { return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX; }

Result<Connection> Connection::open(const std::filesystem::path& file, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, and the message belongs to it, so the error is
    // built before the close. Without a handle only the code's general text is left.
    AppError error = db != nullptr ? AppError::database(sqlite3_errmsg(db)) : sqlite_error(rc);
    sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  // From here rc may carry detail above the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5,
  // SQLITE_BUSY. Compare primary codes only after masking.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test a self-move would close the handle and then keep it.
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 defers the close until every statement is finalised, so a
  // Statement outliving its Connection cannot crash.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Status Connection::close() {
  if (db_ == nullptr) return {};
  // Unlike close_v2, this refuses while statements are alive. db_ is cleared only on success, so
  // the destructor can still close the handle after a refusal.
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return fail(error_for(rc));
  db_ = nullptr;
  return {};
}

AppError Connection::error_for(int rc) const { return sqlite_error(db_, rc); }

Status Connection::exec_batch(std::string_view sql) {
  const char* cursor = sql.data();
  const char* end = sql.data() + sql.size();
  while (cursor < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, cursor, static_cast<int>(end - cursor), &raw, &tail);
    if (rc != SQLITE_OK) return fail(error_for(rc));
    // SQLite compiles one statement per call and leaves tail just behind it. For "CREATE TABLE
    // a(x); -- end" the second pass yields no statement and moves the cursor to the end.
    cursor = tail;
    if (raw == nullptr) continue;  // white space or a comment
    do {
      rc = sqlite3_step(raw);
    } while (rc == SQLITE_ROW);
    // Finalised before rc is judged, so a failed step leaves no statement behind to block close().
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE) return fail(error_for(rc));
  }
  return {};
}

Result<std::uint64_t> Connection::execute(std::string_view sql) {
  QN_TRY(Statement statement, prepare(sql));
  QN_CHECK(statement.run());
  return changes();
}

Result<Statement> Connection::prepare(std::string_view sql) { return Statement::prepare(db_, sql); }

Status Connection::set_busy_timeout_ms(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return fail(error_for(rc));
  return {};
}

Status Connection::enable_wal() {
  QN_TRY(Statement statement, prepare("PRAGMA journal_mode = WAL"));
  QN_TRY(bool has_row, statement.step());
  if (!has_row) return fail(AppError::database("journal_mode pragma returned no row"));
  // SQLite reports a refused switch as a normal row naming the mode still in force, such as
  // "memory" for an in-memory database, so success of the step proves nothing.
  const std::string mode = ascii_lower(statement.column_text(0));
  if (mode != "wal") return fail(AppError::database("cannot switch journal mode to WAL (mode is " + mode + ")"));
  return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// SQLite keeps one count per connection; read it under the same hold of the lock as the statement,
// before another replaces it.
std::uint64_t Connection::changes() const { return static_cast<std::uint64_t>(sqlite3_changes64(db_)); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace quarnelle::database
