/*
 * Reads, writes, soft-deletes and lists rows of `app_config`, each function preparing its own
 * statement inside the lock and dropping it before the lock is given up. The rows share one
 * convention: `deleted_at` decides whether a row is live, so both reads and the delete filter on
 * it and the upsert clears it. Deleted rows stay in the table and still occupy their key.
 */
#include "database/settings_store.h"

#include <fmt/format.h>

#include "database/record_row.h"
#include "database/statement.h"
#include "shared/record_json.h"

namespace quarnelle {

using database::Connection;
using database::Row;
using database::Statement;

Result<std::optional<std::string>> read_app_config(database::Database& db, std::string_view key) {
  return db.with_lock([&](Connection& c) -> Result<std::optional<std::string>> {
    QN_TRY(Statement statement, c.prepare("SELECT value FROM app_config WHERE key = ?1 AND deleted_at IS NULL"));
    if (!statement.bind(1, key)) return std::optional<std::string>();
    auto value = database::first_row(statement, database::single_column<std::string>);
    if (!value) return std::optional<std::string>();
    // Passes on the inner optional: the stored text, or none when `first_row` found no row.
    return std::move(*value);
  });
}

Status upsert_app_config(database::Database& db, std::string_view key, std::string_view value) {
  return db.with_lock([&](Connection& c) -> Status {
    // A soft-deleted row still conflicts on its key, so a plain insert would fail there; the
    // update branch also clears `deleted_at`.
    QN_TRY(Statement statement, c.prepare("INSERT INTO app_config (key, value, updated_at) "
                                          "VALUES (?1, ?2, datetime('now', 'localtime')) "
                                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                                          "updated_at = excluded.updated_at, deleted_at = NULL"));
    QN_CHECK(statement.bind_all(key, value));
    return statement.run();
  });
}

Result<bool> delete_app_config(database::Database& db, std::string_view key) {
  return db.with_lock([&](Connection& c) -> Result<bool> {
    // Because only live rows match, deleting twice answers false the second time and keeps the
    // first deletion time.
    QN_TRY(Statement statement, c.prepare("UPDATE app_config SET deleted_at = datetime('now', 'localtime') "
                                          "WHERE key = ?1 AND deleted_at IS NULL"));
    QN_CHECK(statement.bind(1, key));
    QN_CHECK(statement.run());
    // Read before the lock is released, so that no other write on the connection can replace the
    // count.
    return c.changes() > 0;
  });
}

void to_json(nlohmann::ordered_json& out, const AppConfig& entry) { write_record_json(out, entry); }

Result<std::vector<AppConfig>> list_app_config(database::Database& db) {
  return db.with_lock([&](Connection& c) -> Result<std::vector<AppConfig>> {
    // Column list and row reader both come from the record fields of `AppConfig`, which keeps
    // their order in step.
    QN_TRY(Statement statement, c.prepare(fmt::format("SELECT {} FROM app_config WHERE deleted_at IS NULL ORDER BY key",
                                                      database::record_columns<AppConfig>())));
    return database::collect_rows(statement,
                                  [](const Row& row) { return database::read_record_columns<AppConfig>(row); });
  });
}

}  // namespace quarnelle
