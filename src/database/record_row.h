#pragma once
// Reads the fields of a record that its field table (shared/record_fields.h)
// places at a column of the record's row, with RowReader's type rules:
//
//   Result<Chapter> map_chapter_row(const database::Row& row) {
//     return database::read_record_columns<Chapter>(row);
//   }
//
// A field at a text column that holds its value serialised is read back
// through the table's parser. Fields without a column keep their defaults. The first failed
// read is answered.
//
// Thread-safety: as the statement it reads (under the database lock).

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/row_reader.h"
#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::database {

// The member types RowReader reads straight from a column.
template <class T>
concept row_readable = std::same_as<T, std::int64_t> || std::same_as<T, std::optional<std::int64_t>> ||
                       std::same_as<T, double> || std::same_as<T, std::optional<double>> ||
                       std::same_as<T, std::string> || std::same_as<T, std::optional<std::string>> ||
                       std::same_as<T, bool> || std::same_as<T, std::vector<std::uint8_t>>;

template <HasRecordFields R>
Result<R> read_record_columns(const Row& row) {
  R record;
  const RowReader columns(row);
  Status status;
  all_fields<R>([&](const auto& field) {
    if (field.column < 0) return true;
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if (field.from_text_column != nullptr) {
      auto text = columns.template at<std::string>(field.column);
      if (!text) {
        status = std::unexpected(std::move(text.error()));
        return false;
      }
      field.of(record) = field.from_text_column(*text);
      return true;
    }
    if constexpr (row_readable<Member>) {
      auto value = columns.template at<Member>(field.column);
      if (!value) {
        status = std::unexpected(std::move(value.error()));
        return false;
      }
      field.of(record) = std::move(*value);
    }
    return true;
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return record;
}

}  // namespace quarnelle::database
