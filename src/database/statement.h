#pragma once
// A prepared SQLite statement (RAII: finalised on destruction) and `Row`, the
// strict typed view of the current result row. Row mappers read a row through
// `RowReader` (row_reader.h), which walks the columns in order with these
// rules, rather than by column number.
//
// Parameters are bound by SQLite's 1-based index (?1, ?2, ...) or by name
// (`:name`, bind_named). Columns are read by 0-based position.
//
// Thread-safety: as the Connection it belongs to (use it under the lock of
// `Database` and drop it before the lock is released).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/app_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quarnelle::database {

class Row;

// Tag for binding bytes as a BLOB (plain text binds as TEXT).
struct Blob {
  std::span<const std::uint8_t> bytes;
};

// Tag for binding text without copying it: the text must stay unchanged and
// alive until the parameter is bound again, the bindings are cleared or the
// statement is finalised (for texts of many kilobytes written in a loop).
struct BorrowedText {
  std::string_view text;
};

enum class ColumnType { Integer, Real, Text, Blob, Null };

// "integer", "real", "text", "blob", "null".
const char* column_type_name(ColumnType type);

class Statement {
 public:
  // Prepares exactly one statement on the connection `db` (text after it is
  // refused); Connection::prepare is the way in.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // --- binding (index from 1) ---
  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, Blob blob);
  Status bind(int index, BorrowedText text);
  Status bind(int index, std::nullptr_t);
  Status bind_null(int index) { return bind(index, nullptr); }
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }
  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status;
    ((status = status ? bind(++index, args) : status), ...);
    return status;
  }

  // Binds the parameter written `:name` (every use of it); a name the
  // statement does not hold is a Database error rather than a bind to nothing.
  template <class T>
  Status bind_named(std::string_view name, const T& value) {
    QN_TRY(const int index, parameter_index(name));
    return bind(index, value);
  }
  // The index of the parameter written `:name`; a Database error naming it
  // when the statement holds none.
  Result<int> parameter_index(std::string_view name) const;

  // --- running ---
  // Advances: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  // Makes the statement runnable again (bindings are kept).
  Status reset();
  Status clear_bindings();

  // --- columns of the current row (0-based), lenient as SQLite converts ---
  int column_count() const;
  ColumnType column_type(int column) const;
  bool column_is_null(int column) const { return column_type(column) == ColumnType::Null; }
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;
  std::string column_name(int column) const;
  // Position of the result column called `name`, if any.
  std::optional<int> column_index(std::string_view name) const;

  // The strict view of the current row.
  Row row() const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Status check(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
};

// The current row of a statement, read with the type rules of the row mappers:
// an integer needs an SQLite integer, a text needs an SQLite text, a real takes
// a real or an integer, a flag is an integer (0 = false), optionals also take
// null. A wrong type, a null where none is allowed or a position past the last
// column is a Database error naming the column.
class Row {
 public:
  explicit Row(const Statement& statement) : statement_(&statement) {}

  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  Result<double> real(int column) const;
  Result<std::optional<double>> optional_real(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<bool> flag(int column) const;
  Result<std::vector<std::uint8_t>> blob(int column) const;

  int column_count() const { return statement_->column_count(); }
  const Statement& statement() const { return *statement_; }

 private:
  Status expect(int column, bool allow_null, std::initializer_list<ColumnType> accepted) const;
  const Statement* statement_;
};

// Runs `statement` to its end and maps every row with `mapper`
// (Row -> Result<T>); the first failing row fails the whole query.
template <class Mapper>
auto collect_rows(Statement& statement, Mapper&& mapper)
    -> Result<std::vector<typename std::invoke_result_t<Mapper, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<Mapper, const Row&>::value_type;
  std::vector<T> out;
  while (true) {
    QN_TRY(bool has_row, statement.step());
    if (!has_row) break;
    QN_TRY(T item, mapper(statement.row()));
    out.push_back(std::move(item));
  }
  return out;
}

// Maps the first row of `statement`, or answers none when there is no row.
template <class Mapper>
auto first_row(Statement& statement, Mapper&& mapper)
    -> Result<std::optional<typename std::invoke_result_t<Mapper, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<Mapper, const Row&>::value_type;
  QN_TRY(bool has_row, statement.step());
  if (!has_row) return std::optional<T>();
  QN_TRY(T item, mapper(statement.row()));
  return std::optional<T>(std::move(item));
}

}  // namespace quarnelle::database
