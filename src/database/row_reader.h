#pragma once
// RowReader: reads the columns of the current result row one after another,
// from the first, so that a row mapper names its fields in the order of its
// column list and never a column number:
//
//   Result<Chapter> map_chapter_row(const database::Row& row) {
//     Chapter c;
//     database::RowReader columns(row);
//     QN_CHECK(columns.read(c.id, c.project_id, c.volume, c.title));
//     QN_TRY(c.traits, columns.next<std::string>(parse_lenient_text_list));
//     ...
//
// The type rules are those of `Row` (statement.h): std::int64_t needs an
// SQLite integer, std::string a text, std::vector<std::uint8_t> a blob,
// double takes a real or an integer, bool an integer (0 = false); a
// std::optional of int64, double or string also takes null. A failed read is
// the Database error of `Row` naming the column, and the reader stays on that
// column; reading past the last column fails the same way.
//
// Thread-safety: as the statement it reads (under the database lock).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "database/statement.h"
#include "shared/app_error.h"

namespace quarnelle::database {

class RowReader {
 public:
  explicit RowReader(const Row& row) : row_(row) {}
  explicit RowReader(const Statement& statement) : row_(statement) {}

  // The next column as T; moves on only when it was read.
  template <class T>
  Result<T> next() {
    auto value = read_column<T>(position_);
    if (value) ++position_;
    return value;
  }

  // The next column read as T and passed through `convert` (for columns that
  // hold a serialised value, such as JSON text).
  template <class T, class Convert>
  auto next(Convert&& convert) -> Result<std::invoke_result_t<Convert, T&&>> {
    QN_TRY(T value, next<T>());
    return std::invoke(std::forward<Convert>(convert), std::move(value));
  }

  // The next columns into `fields`, in order; stops at the first failure.
  template <class... Fields>
  Status read(Fields&... fields) {
    Status status;
    ((status = status ? read_one(fields) : status), ...);
    return status;
  }

  // Passes over `count` columns without reading them.
  void skip(int count = 1) { position_ += count; }

  // The column at `position` as T, wherever the reader stands.
  template <class T>
  Result<T> at(int position) const {
    return read_column<T>(position);
  }

  // The position of the next column (0 for the first).
  int position() const { return position_; }
  // Columns not read yet.
  int remaining() const { return row_.column_count() - position_; }

 private:
  template <class Field>
  Status read_one(Field& field) {
    QN_TRY(field, next<Field>());
    return {};
  }

  template <class T>
  Result<T> read_column(int column) const {
    if constexpr (std::is_same_v<T, std::int64_t>) {
      return row_.integer(column);
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
      return row_.optional_integer(column);
    } else if constexpr (std::is_same_v<T, double>) {
      return row_.real(column);
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
      return row_.optional_real(column);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return row_.text(column);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return row_.optional_text(column);
    } else if constexpr (std::is_same_v<T, bool>) {
      return row_.flag(column);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      return row_.blob(column);
    } else {
      static_assert(!sizeof(T), "RowReader reads int64, double, string, bool, bytes and optionals of the first three");
    }
  }

  Row row_;
  int position_ = 0;
};

// A mapper for a query of one column: its value as T.
template <class T>
Result<T> single_column(const Row& row) {
  return RowReader(row).next<T>();
}

}  // namespace quarnelle::database
