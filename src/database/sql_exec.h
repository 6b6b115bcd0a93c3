#pragma once
// One-statement helpers for the services: prepare, bind ?1, ?2, ... in order,
// run to the end, answer the number of changed rows (or the new row id).

#include <cstdint>
#include <string_view>

#include "database/connection.h"
#include "database/database.h"
#include "database/statement.h"
#include "shared/app_error.h"

namespace quarnelle {

// On a connection whose lock the caller holds.
template <class... Args>
Result<std::uint64_t> execute_bound(database::Connection& connection, std::string_view sql, const Args&... args) {
  QN_TRY(database::Statement statement, connection.prepare(sql));
  QN_CHECK(statement.bind_all(args...));
  QN_CHECK(statement.run());
  return connection.changes();
}

template <class... Args>
Result<std::int64_t> insert_bound(database::Connection& connection, std::string_view sql, const Args&... args) {
  QN_TRY(database::Statement statement, connection.prepare(sql));
  QN_CHECK(statement.bind_all(args...));
  QN_CHECK(statement.run());
  return connection.last_insert_rowid();
}

// The same under the database lock, taken for this one statement.
template <class... Args>
Result<std::uint64_t> execute_locked(database::Database& db, std::string_view sql, const Args&... args) {
  return db.with_lock(
      [&](database::Connection& c) -> Result<std::uint64_t> { return execute_bound(c, sql, args...); });
}

template <class... Args>
Result<std::int64_t> insert_locked(database::Database& db, std::string_view sql, const Args&... args) {
  return db.with_lock(
      [&](database::Connection& c) -> Result<std::int64_t> { return insert_bound(c, sql, args...); });
}

// An operation's "whether a live row changed" turned into `not_found` when none did.
inline Status require_changed(Result<bool> changed, AppError not_found) {
  QN_TRY(bool any, std::move(changed));
  if (!any) return fail(std::move(not_found));
  return {};
}

// One statement under the lock that must change a row: `not_found` when it
// changed none (an unknown or soft-deleted id).
template <class... Args>
Status execute_expecting_change(database::Database& db, AppError not_found, std::string_view sql, const Args&... args) {
  QN_TRY(std::uint64_t changed, execute_locked(db, sql, args...));
  if (changed == 0) return fail(std::move(not_found));
  return {};
}

}  // namespace quarnelle
