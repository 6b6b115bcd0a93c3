#pragma once
// A record written to a table row through its field table
// (shared/record_fields.h): each field of the written record names the
// column it is written to, so the INSERT and UPDATE statements take their
// column lists and their bindings from the table, as the SELECT lists do
// (database/record_row.h). Every value binds by its column's name
// (`:column`), so nothing counts placeholders, and a name the statement
// lacks is an error rather than a value bound to another column.
//
//   // INSERT INTO product_point (product_id, text, ...) VALUES (:product_id,
//   // :text, ...): the leading columns the caller binds, then only the
//   // fields the input gives; the others take the column's default.
//   QN_TRY(auto statement, c.prepare(insert_sql("product_point", {"product_id"}, input)));
//   QN_CHECK(statement.bind_named("product_id", product_id));
//   QN_CHECK(bind_given_fields(statement, input));
//
//   // UPDATE product SET name = :name, brand = COALESCE(:brand, brand), ...,
//   // updated_at = now WHERE id = :id AND deleted_at IS NULL: an absent
//   // optional keeps the stored value.
//   QN_TRY(bool changed, update_live_record(c, "product", product_id, input));
//
// Table and leading column names are `SqlName`s, fixed when the program is
// built, and a written record's field names must be SQL identifiers too (a
// static_assert), so no outside text reaches the SQL; every value is bound.
//
// Member values bind as Statement binds them (bool as 0 or 1); a list member
// (std::vector of texts or records) binds as its compact JSON text, the form
// the stored record reads back through `stored_as_text`.
//
// `writes_every_column<Input, Stored>()` ties an input record to the stored
// record of the same table: every stored column of Stored but those the
// database keeps itself (id, created_at, updated_at) and those the caller
// sets apart is a field of Input, and every field of Input is a stored
// column. A static_assert of it beside the input makes a column added to the
// stored record's table fail the build until the input writes it too.
//
// Thread-safety: as the statement it binds (under the database lock).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/connection.h"
#include "database/live_column.h"
#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::database {

namespace record_write_detail {

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::bool_constant<!std::is_same_v<T, std::uint8_t>> {};

// Whether the field's value is given: always, but for an absent optional.
template <class Field, class R>
bool given(const Field& field, const R& record) {
  if constexpr (is_optional_member<typename Field::Member>::value) {
    return field.of(record).has_value();
  } else {
    return true;
  }
}

// Compact JSON of a list: an array of its items as their JSON forms. A text
// that is not valid UTF-8 fails as a Json error.
template <class T>
Result<std::string> list_text(const std::vector<T>& items) {
  try {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : items) array.push_back(item);
    return array.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}

// Binds one value at `:name`: a list as its JSON text, an absent optional as
// NULL, anything else as Statement binds it.
template <class T>
Status bind_value(Statement& statement, std::string_view name, const T& value) {
  if constexpr (is_optional_member<T>::value) {
    if (!value) return statement.bind_named(name, nullptr);
    return bind_value(statement, name, *value);
  } else if constexpr (is_list<T>::value) {
    QN_TRY(std::string text, list_text(value));
    return statement.bind_named(name, text);
  } else {
    return statement.bind_named(name, value);
  }
}

template <class Field>
constexpr bool set_apart(const Field& field, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (field.key == name) return true;
  return false;
}

constexpr bool identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Whether every field of R names a column as an SQL identifier.
template <HasRecordFields R>
constexpr bool names_columns() {
  return all_fields<R>([](const auto& field) { return identifier(field.key); });
}

// The columns the database writes itself.
constexpr bool kept_by_database(std::string_view key) {
  return key == "id" || key == "created_at" || key == "updated_at";
}

}  // namespace record_write_detail

// Binds the given fields of `record` at their columns' names; answers the
// first failure (a field the statement does not name among them).
template <HasRecordFields R>
Status bind_given_fields(Statement& statement, const R& record) {
  Status status;
  all_fields<R>([&](const auto& field) {
    if (!record_write_detail::given(field, record)) return true;
    status = record_write_detail::bind_value(statement, field.key, field.of(record));
    return status.has_value();
  });
  return status;
}

// "INSERT INTO {table} ({leading}, name, brand, ...) VALUES (:{leading},
// :name, :brand, ...)": the leading columns (bound by the caller), then the
// fields `record` gives, in table order; an absent optional is left out, so
// its column takes its default.
template <HasRecordFields R>
std::string insert_sql(SqlName table, std::initializer_list<SqlName> leading, const R& record) {
  static_assert(record_write_detail::names_columns<R>(), "a written record's field names are its columns' names");
  std::string columns;
  std::string values;
  auto add = [&](std::string_view column) {
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += column;
    values += ":";
    values += column;
  };
  for (SqlName column : leading) add(column.text);
  for_each_field<R>([&](const auto& field) {
    if (record_write_detail::given(field, record)) add(field.key);
  });
  return "INSERT INTO " + std::string(table.text) + " (" + columns + ") VALUES (" + values + ")";
}

// Which fields `record` gives, one bit each in table order: the INSERT of two
// records with the same bits is the same statement.
template <HasRecordFields R>
std::uint64_t given_fields(const R& record) {
  static_assert(field_count<R>() <= 64, "a written record has at most 64 fields");
  std::uint64_t bits = 0;
  std::uint64_t bit = 1;
  for_each_field<R>([&](const auto& field) {
    if (record_write_detail::given(field, record)) bits |= bit;
    bit <<= 1;
  });
  return bits;
}

// "name = :name, brand = COALESCE(:brand, brand), ...": every field in table
// order but those `set_apart` names; an optional's column keeps its stored
// value when the optional is absent (bound as NULL by bind_update_fields).
template <HasRecordFields R>
std::string update_set_list(std::initializer_list<std::string_view> set_apart = {}) {
  static_assert(record_write_detail::names_columns<R>(), "a written record's field names are its columns' names");
  std::string out;
  for_each_field<R>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if (record_write_detail::set_apart(field, set_apart)) return;
    if (!out.empty()) out += ", ";
    const std::string placeholder = ":" + std::string(field.key);
    out += std::string(field.key) + " = ";
    if constexpr (is_optional_member<Member>::value) {
      out += "COALESCE(" + placeholder + ", " + std::string(field.key) + ")";
    } else {
      out += placeholder;
    }
  });
  return out;
}

// Binds the fields of update_set_list (the same `set_apart`) at their
// columns' names, an absent optional as NULL.
template <HasRecordFields R>
Status bind_update_fields(Statement& statement, const R& record,
                          std::initializer_list<std::string_view> set_apart = {}) {
  Status status;
  all_fields<R>([&](const auto& field) {
    if (record_write_detail::set_apart(field, set_apart)) return true;
    status = record_write_detail::bind_value(statement, field.key, field.of(record));
    return status.has_value();
  });
  return status;
}

// UPDATE {table} SET <update_set_list>, updated_at = now WHERE id = :id AND
// deleted_at IS NULL, on a connection whose lock the caller holds: true when
// a live row changed.
template <HasRecordFields R>
Result<bool> update_live_record(Connection& connection, SqlName table, std::int64_t id, const R& record) {
  const std::string sql = "UPDATE " + std::string(table.text) + " SET " + update_set_list<R>() +
                          ", updated_at = datetime('now', 'localtime') WHERE id = :id AND deleted_at IS NULL";
  QN_TRY(Statement statement, connection.prepare(sql));
  QN_CHECK(statement.bind_named("id", id));
  QN_CHECK(bind_update_fields(statement, record));
  QN_CHECK(statement.run());
  return connection.changes() > 0;
}

// Whether Input writes exactly the stored columns of Stored, but for id,
// created_at, updated_at and the columns `set_apart` names (see above).
template <HasRecordFields Input, HasRecordFields Stored>
constexpr bool writes_every_column(std::initializer_list<std::string_view> set_apart = {}) {
  const bool stored_written = all_fields<Stored>([&](const auto& column) {
    if constexpr (is_written_member<std::remove_cvref_t<decltype(column)>>) {
      return true;
    } else {
      if (!column.in_row || !column.column_sql.empty()) return true;
      if (record_write_detail::kept_by_database(column.key) || record_write_detail::set_apart(column, set_apart))
        return true;
      return !all_fields<Input>([&](const auto& field) { return field.key != column.key; });
    }
  });
  const bool input_stored = all_fields<Input>([&](const auto& field) {
    return !all_fields<Stored>([&](const auto& column) {
      if constexpr (is_written_member<std::remove_cvref_t<decltype(column)>>) {
        return true;
      } else {
        return !(column.in_row && column.key == field.key);
      }
    });
  });
  return stored_written && input_stored;
}

}  // namespace quarnelle::database
