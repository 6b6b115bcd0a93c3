#pragma once
// One-column updates of a live row: sets the column and stamps updated_at on
// the row with that id unless it is soft-deleted, and answers whether a row
// changed (false for an unknown or deleted id):
//
//   UPDATE {table} SET {column} = ?2, updated_at = datetime('now', 'localtime')
//   WHERE id = ?1 AND deleted_at IS NULL
//
//   inline constexpr database::LiveColumn kCharacterVoiceId{"character", "voice_id"};
//   QN_TRY(bool changed, update_live_column(db, kCharacterVoiceId, id, voice_id));
//
// Table and column are fixed when the program is built: `LiveColumn` can only
// be made in a constant expression from lower-case identifiers, so no outside
// text ever reaches the SQL.
//
// Thread-safety: the Connection form runs under the lock its caller holds; the
// Database form takes the lock for this one statement.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "database/connection.h"
#include "database/database.h"
#include "database/sql_exec.h"
#include "shared/app_error.h"

namespace quarnelle::database {

// A lower-case SQL identifier (letters, digits, "_"), checked when the program
// is built.
consteval bool is_sql_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A table or column name that can only be made in a constant expression.
struct SqlName {
  template <std::size_t N>
  consteval SqlName(const char (&name)[N]) : text(name, N - 1) {
    if (!is_sql_identifier(text)) throw "SqlName is a lower-case identifier";
  }
  std::string_view text;
};

struct LiveColumn {
  consteval LiveColumn(std::string_view table_name, std::string_view column_name)
      : table(table_name), column(column_name) {
    if (!is_sql_identifier(table) || !is_sql_identifier(column)) throw "LiveColumn names a table and a column";
  }

  std::string_view table;
  std::string_view column;
};

template <class Value>
Result<bool> update_live_column(Connection& connection, LiveColumn target, std::int64_t id, const Value& value) {
  QN_TRY(std::uint64_t changed,
         execute_bound(connection,
                       fmt::format("UPDATE {} SET {} = ?2, updated_at = datetime('now', 'localtime') "
                                   "WHERE id = ?1 AND deleted_at IS NULL",
                                   target.table, target.column),
                       id, value));
  return changed > 0;
}

template <class Value>
Result<bool> update_live_column(Database& db, LiveColumn target, std::int64_t id, const Value& value) {
  return db.with_lock(
      [&](Connection& connection) -> Result<bool> { return update_live_column(connection, target, id, value); });
}

}  // namespace quarnelle::database
