#pragma once
// An edit of some columns of one live row in one statement: only the columns
// set here are written, so a column another caller changed meanwhile keeps
// that caller's value.
//
//   UPDATE {table} SET {column} = ?3, ..., updated_at = datetime('now', 'localtime')
//   WHERE id = ?1 AND deleted_at IS NULL [AND project_id = ?2]
//
//   database::LiveRowUpdate edit("chapter");
//   edit.set_given("title", input.title);
//   QN_TRY(bool changed, edit.run(state.db, chapter_id));
//
// Table and column names are `SqlName`s, fixed when the program is built;
// every value is bound. The stamp is written even when no column is set.
//
// Thread-safety: one object per edit; `run` on a Database takes the lock for
// the one statement, on a Connection it runs under the lock its caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "database/connection.h"
#include "database/database.h"
#include "database/live_column.h"
#include "shared/app_error.h"

namespace quarnelle::database {

class LiveRowUpdate {
 public:
  explicit LiveRowUpdate(SqlName table) : table_(table) {}

  void set(SqlName column, std::int64_t value) { columns_.emplace_back(column, value); }
  void set(SqlName column, std::string value) { columns_.emplace_back(column, std::move(value)); }
  void set_null(SqlName column) { columns_.emplace_back(column, nullptr); }

  // Sets the column when the value is given; an absent one is left as stored.
  template <class T>
  void set_given(SqlName column, const std::optional<T>& value) {
    if (value) set(column, *value);
  }
  // Given: the value, or NULL for an inner none.
  void set_given(SqlName column, const std::optional<std::optional<std::string>>& value) {
    if (!value) return;
    if (*value) {
      set(column, **value);
    } else {
      set_null(column);
    }
  }

  // Only a row of that work changes.
  void within_project(std::int64_t project_id) { project_id_ = project_id; }

  // True when a live row (of the work, when one is named) changed.
  Result<bool> run(Connection& connection, std::int64_t id) const;
  Result<bool> run(Database& db, std::int64_t id) const;

 private:
  using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
  SqlName table_;
  std::vector<std::pair<SqlName, Value>> columns_;
  std::optional<std::int64_t> project_id_;
};

}  // namespace quarnelle::database
