#pragma once
// A record read from a table row, through the fields its field table
// (shared/record_fields.h) marks as stored. The SELECT list is written from
// those fields in table order, and the mapper reads them in the same order,
// so neither the query nor the mapper numbers a column:
//
//   QN_RECORD_FIELDS(quarnelle::ApiProvider, field("id", &R::id).stored(), ...,
//                    field("has_key", &R::has_key).computed("(api_key_enc IS NOT NULL)"),
//                    field("extra", &R::extra).stored(), ...);
//   inline constexpr std::string_view kApiProviderColumns = database::record_columns<ApiProvider>();
//       // "id, ..., (api_key_enc IS NOT NULL) AS has_key, extra, ..."
//   Result<ApiProvider> map_api_provider_row(const database::Row& row) {
//     return database::read_record_columns<ApiProvider>(row);
//   }
//
// A query that selects more after the record's columns reads them from the
// RowReader that read the record (read_record_columns(columns)).
//
// A list a person reads may take what a row holds around a value it cannot
// read (read_record_columns_around): such a field keeps its default and its
// key is named, so the record still shows with that value unknown.
//
// Members are read with RowReader's type rules; a stored member of a type it
// cannot read does not compile. A field at a text column that holds its value
// serialised is read back through the table's parser. Fields that are not
// stored keep their defaults. The first failed read is answered.
//
// Thread-safety: as the statement it reads (under the database lock); the
// column lists are constant data.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "database/row_reader.h"
#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::database {

// The member types RowReader reads straight from a column.
template <class T>
concept row_readable = std::same_as<T, std::int64_t> || std::same_as<T, std::optional<std::int64_t>> ||
    std::same_as<T, double> || std::same_as<T, std::optional<double>> || std::same_as<T, std::string> ||
    std::same_as<T, std::optional<std::string>> || std::same_as<T, bool> || std::same_as<T, std::vector<std::uint8_t>>;

namespace record_row_detail {

// One stored field's entry in the SELECT list: its name, or `sql AS name`.
template <class Field>
constexpr std::size_t column_text_size(const Field& field) {
  return field.column_sql.empty() ? field.key.size() : field.column_sql.size() + 4 + field.key.size();
}

template <HasRecordFields R>
constexpr std::size_t column_list_size() {
  std::size_t size = 0;
  bool first = true;
  for_each_field<R>([&](const auto& field) {
    if (!field.in_row) return;
    size += (first ? 0 : 2) + column_text_size(field);
    first = false;
  });
  return size;
}

template <HasRecordFields R>
constexpr auto column_list_text() {
  std::array<char, column_list_size<R>() + 1> text{};
  std::size_t at = 0;
  auto put = [&](std::string_view part) {
    for (char c : part) text[at++] = c;
  };
  for_each_field<R>([&](const auto& field) {
    if (!field.in_row) return;
    if (at > 0) put(", ");
    if (field.column_sql.empty()) {
      put(field.key);
    } else {
      put(field.column_sql);
      put(" AS ");
      put(field.key);
    }
  });
  return text;
}

template <HasRecordFields R>
inline constexpr auto column_list = column_list_text<R>();

}  // namespace record_row_detail

// The SELECT list of R's stored fields in table order: "id, title, ...".
template <HasRecordFields R>
constexpr std::string_view record_columns() {
  static_assert(record_row_detail::column_list_size<R>() > 0, "the record's field table marks no field as stored");
  return {record_row_detail::column_list<R>.data(), record_row_detail::column_list_size<R>()};
}

// How many columns record_columns<R>() selects.
template <HasRecordFields R>
constexpr int record_column_count() {
  int count = 0;
  for_each_field<R>([&](const auto& field) { count += field.in_row ? 1 : 0; });
  return count;
}

namespace record_row_detail {

// Which fields a read may leave at their default when their column cannot be
// read (their keys are then named in `unreadable`); every other failure is
// answered.
enum class Leniency { none, computed, every };

template <HasRecordFields R>
Result<R> read_columns(RowReader& columns, Leniency leniency, std::vector<std::string>* unreadable) {
  R record;
  Status status;
  all_field_positions<R>([&](auto position) {
    constexpr const auto& field = field_at<R, decltype(position)::value>;
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if constexpr (!field.in_row) {
      return true;
    } else {
      const bool lenient = leniency == Leniency::every || (leniency == Leniency::computed && !field.column_sql.empty());
      auto take_failure = [&](AppError error) {
        if (!lenient) {
          status = std::unexpected(std::move(error));
          return false;
        }
        columns.skip();
        unreadable->emplace_back(field.key);
        return true;
      };
      if constexpr (field.text_column) {
        auto text = columns.template next<std::string>();
        if (!text) return take_failure(std::move(text.error()));
        field.of(record) = field.from_text_column(*text);
        return true;
      } else if constexpr (row_readable<Member>) {
        auto value = columns.template next<Member>();
        if (!value) return take_failure(std::move(value.error()));
        field.of(record) = std::move(*value);
        return true;
      } else {
        static_assert(row_readable<Member>,
                      "a stored field's member is read from its column by RowReader: int64, double, string, bool, "
                      "bytes or an optional of the first three; give another type a text column "
                      "(stored_as_text) or leave the field out of the row");
        return false;
      }
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return record;
}

}  // namespace record_row_detail

// Reads R's stored fields from the next columns of `columns`, which then
// stands after them (a query may select more columns after the record's).
template <HasRecordFields R>
Result<R> read_record_columns(RowReader& columns) {
  return record_row_detail::read_columns<R>(columns, record_row_detail::Leniency::none, nullptr);
}

// The same, where a field whose column cannot be read keeps its default and
// its key is added to `unreadable`, in table order; with `computed_only`, only
// the columns the query computes (a total over other rows, say) are taken so
// and a stored value that cannot be read still fails the read.
template <HasRecordFields R>
Result<R> read_record_columns_around(RowReader& columns, std::vector<std::string>& unreadable,
                                     bool computed_only = false) {
  using record_row_detail::Leniency;
  return record_row_detail::read_columns<R>(columns, computed_only ? Leniency::computed : Leniency::every, &unreadable);
}

// The record in the row's columns, from the first.
template <HasRecordFields R>
Result<R> read_record_columns(const Row& row) {
  RowReader columns(row);
  return read_record_columns<R>(columns);
}

}  // namespace quarnelle::database
