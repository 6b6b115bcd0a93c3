/*
 * Wraps one SQLite prepared statement and reads its result rows. A statement is prepared, bound,
 * stepped and then read, with failing result codes turned into Database errors carrying the
 * connection's message. `Statement` owns the handle and reads columns with SQLite's lenient
 * conversions. `Row` only points at the statement and checks the stored type before it calls those
 * same readers, so it shows whatever row the statement is on and must not outlive it.
 */
#include "database/statement.h"

#include <sqlite3.h>

#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "database/sqlite_error.h"

namespace quarnelle::database {
namespace {

// SQLite binds NULL for a null pointer; an empty view must stay an empty text.
const char* non_null_text(std::string_view text) { return text.data() != nullptr ? text.data() : ""; }

}  // namespace

const char* column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "integer";
    case ColumnType::Real: return "real";
    case ColumnType::Text: return "text";
    case ColumnType::Blob: return "blob";
    case ColumnType::Null: return "null";
  }
  // Reached only by a value outside the enumerators.
  return "null";
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The length is passed along, so `sql` need not end in a NUL; `tail` is set to the first byte
  // after the first statement.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return fail(sqlite_error(db, rc));
  // SQLite answers OK with a null handle for text that is empty or only a comment.
  if (raw == nullptr) return fail(AppError::database("statement text holds no statement"));
  // Takes ownership before the tail is scanned, so a refusal below still finalises the handle.
  Statement statement(raw);
  // Only blanks and semicolons may follow. For "SELECT 1; SELECT 2" the tail is " SELECT 2": the
  // space passes, the 'S' refuses. A comment after the semicolon is refused too.
  for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
      return fail(AppError::database("more than one statement in one prepare"));
    }
  }
  return statement;
}

// The source is left with null, so only one destructor finalises the handle.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test, assigning a statement to itself would finalise the handle and lose it.
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// For calls that answer SQLITE_OK on success; `step` can't use it, since SQLITE_ROW and
// SQLITE_DONE would count as failures.
Status Statement::check(int rc) const {
  if (rc != SQLITE_OK) return fail(sqlite_error(sqlite3_db_handle(stmt_), rc));
  return {};
}

Status Statement::bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }

Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }

Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end right after
  // it.
  return check(sqlite3_bind_text64(stmt_, index, non_null_text(text), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, BorrowedText borrowed) {
  // SQLITE_STATIC makes no copy; SQLite reads the caller's bytes when the statement runs.
  return check(sqlite3_bind_text64(stmt_, index, non_null_text(borrowed.text), borrowed.text.size(), SQLITE_STATIC,
                                   SQLITE_UTF8));
}

Status Statement::bind(int index, Blob blob) {
  // An empty span may hold a null pointer, which SQLite would bind as NULL; a zeroblob of length 0
  // stays a BLOB.
  if (blob.bytes.empty()) return check(sqlite3_bind_zeroblob(stmt_, index, 0));
  return check(sqlite3_bind_blob64(stmt_, index, blob.bytes.data(), blob.bytes.size(), SQLITE_TRANSIENT));
}

Status Statement::bind(int index, std::nullptr_t) { return check(sqlite3_bind_null(stmt_, index)); }

Result<int> Statement::parameter_index(std::string_view name) const {
  // SQLite counts the colon as part of the name, so callers pass "id" for `:id`. The string also
  // supplies the closing NUL.
  const std::string written = ":" + std::string(name);
  const int index = sqlite3_bind_parameter_index(stmt_, written.c_str());
  // Indexes start at 1, so 0 means no such parameter.
  if (index == 0) return fail(AppError::database(fmt::format("the statement has no parameter {}", written)));
  return index;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(sqlite3_db_handle(stmt_), rc));
}

// After this the statement needs `reset` before parameters can be bound again.
Status Statement::run() {
  while (true) {
    QN_TRY(bool has_row, step());
    if (!has_row) return {};
  }
}

// SQLite repeats the error of a failed last step here, so an error doesn't mean that the reset
// itself failed.
Status Statement::reset() { return check(sqlite3_reset(stmt_)); }

// Every parameter reads as NULL afterwards.
Status Statement::clear_bindings() { return check(sqlite3_clear_bindings(stmt_)); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

ColumnType Statement::column_type(int column) const {
  // Ask for the type before reading the value: SQLite leaves it undefined once a read has
  // converted the column.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

// Converts rather than fails: NULL reads as 0, the text "12ab" as 12.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  const auto* data = sqlite3_column_text(stmt_, column);
  // Asked after the text call, which may convert the value; the size then fits the converted bytes
  // and keeps embedded NULs.
  int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for an empty BLOB as well as for NULL, so both read as an empty
  // vector.
  if (data == nullptr) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

// Compares case-sensitively and answers the first match: with columns a, b, a the name "a" gives
// 0.
std::optional<int> Statement::column_index(std::string_view name) const {
  int count = column_count();
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(stmt_, i);
    if (column != nullptr && name == column) return i;
  }
  return std::nullopt;
}

Row Statement::row() const { return Row(*this); }

// ---- Row ----

Status Row::expect(int column, bool allow_null, std::initializer_list<ColumnType> accepted) const {
  // The range is tested first because SQLite's column reads are undefined outside it. With 3
  // columns, 0 to 2 pass and 3 is refused.
  int count = statement_->column_count();
  if (column < 0 || column >= count) {
    return fail(AppError::database(fmt::format("column index {} out of range ({} columns)", column, count)));
  }
  ColumnType actual = statement_->column_type(column);
  if (actual == ColumnType::Null && allow_null) return {};
  for (ColumnType type : accepted) {
    if (type == actual) return {};
  }
  // Names only the first accepted type, so list the main one first: `real` accepts Real and
  // Integer but reports "expected real".
  return fail(
      AppError::database(fmt::format("column {} ({}): expected {}, found {}", column, statement_->column_name(column),
                                     column_type_name(*accepted.begin()), column_type_name(actual))));
}

Result<std::int64_t> Row::integer(int column) const {
  QN_CHECK(expect(column, false, {ColumnType::Integer}));
  return statement_->column_int64(column);
}

Result<std::optional<std::int64_t>> Row::optional_integer(int column) const {
  QN_CHECK(expect(column, true, {ColumnType::Integer}));
  // Null has to be split off here, since `column_int64` would turn it into 0.
  if (statement_->column_is_null(column)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(statement_->column_int64(column));
}

Result<double> Row::real(int column) const {
  QN_CHECK(expect(column, false, {ColumnType::Real, ColumnType::Integer}));
  return statement_->column_double(column);
}

Result<std::optional<double>> Row::optional_real(int column) const {
  QN_CHECK(expect(column, true, {ColumnType::Real, ColumnType::Integer}));
  if (statement_->column_is_null(column)) return std::optional<double>();
  return std::optional<double>(statement_->column_double(column));
}

Result<std::string> Row::text(int column) const {
  QN_CHECK(expect(column, false, {ColumnType::Text}));
  return statement_->column_text(column);
}

Result<std::optional<std::string>> Row::optional_text(int column) const {
  QN_CHECK(expect(column, true, {ColumnType::Text}));
  if (statement_->column_is_null(column)) return std::optional<std::string>();
  return std::optional<std::string>(statement_->column_text(column));
}

Result<bool> Row::flag(int column) const {
  // Goes through `integer`, so null or text is an error, while any nonzero number, such as 2, is
  // true.
  QN_TRY(std::int64_t value, integer(column));
  return value != 0;
}

Result<std::vector<std::uint8_t>> Row::blob(int column) const {
  QN_CHECK(expect(column, false, {ColumnType::Blob}));
  return statement_->column_blob(column);
}

}  // namespace quarnelle::database
