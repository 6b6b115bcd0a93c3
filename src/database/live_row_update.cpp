/*
 * Builds one UPDATE from the columns collected and binds the values in the same order, so the two
 * loops must number parameters alike.
 */
#include "database/live_row_update.h"

#include <fmt/format.h>

#include "database/statement.h"

namespace quarnelle::database {

Result<bool> LiveRowUpdate::run(Connection& connection, std::int64_t id) const {
  std::string sql = fmt::format("UPDATE {} SET ", table_.text);
  // ?1 and ?2 are reserved for the id and the project, so the first column gets ?3 and the second
  // ?4. Each ends in a comma because updated_at follows, which keeps the SQL valid with no
  // columns.
  for (std::size_t i = 0; i < columns_.size(); ++i) sql += fmt::format("{} = ?{}, ", columns_[i].first.text, i + 3);
  sql += "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL";
  if (project_id_) sql += " AND project_id = ?2";

  QN_TRY(Statement statement, connection.prepare(sql));
  QN_CHECK(statement.bind(1, id));
  if (project_id_) QN_CHECK(statement.bind(2, *project_id_));
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const int index = static_cast<int>(i + 3);
    QN_CHECK(std::visit([&](const auto& value) { return statement.bind(index, value); }, columns_[i].second));
  }
  QN_CHECK(statement.run());
  return connection.changes() > 0;
}

Result<bool> LiveRowUpdate::run(Database& db, std::int64_t id) const {
  return db.with_lock([&](Connection& connection) -> Result<bool> { return run(connection, id); });
}

}  // namespace quarnelle::database
