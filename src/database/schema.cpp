#include "database/schema.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "database/row_reader.h"
#include "database/schema_steps.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "shared/logging.h"

namespace quarnelle::database {

const std::int32_t SCHEMA_VERSION = kMigrationStepCount;

namespace {

std::shared_ptr<spdlog::logger> schema_log() { return module_logger("quarnelle_lib::database::schema"); }

// One step's changes, inside the caller's transaction. A conversion's line
// is logged by the caller once it knows the step's outcome: after the commit
// for a step of its own, right after the step when a new file runs every
// step in one transaction (the line then belongs to the same all-or-nothing
// run).
Result<std::optional<std::string>> run_step(Connection& connection, std::int32_t from_version) {
  const MigrationStep& step = migration_step(from_version);
  schema_log()->info("{}", step.log_text);
  QN_CHECK(connection.exec_batch(step.sql));
  if (step.convert == nullptr) return std::optional<std::string>();
  return step.convert(connection);
}

void log_finished(std::int32_t version) {
  if (version == SCHEMA_VERSION) schema_log()->info("数据库迁移完成, 当前版本: {}", version);
}

}  // namespace

Result<std::int32_t> get_user_version(Connection& connection) {
  QN_TRY(Statement statement, connection.prepare("PRAGMA user_version"));
  QN_TRY(bool has_row, statement.step());
  if (!has_row) return fail(AppError::database("PRAGMA user_version returned no row"));
  QN_TRY(std::int64_t version, single_column<std::int64_t>(statement.row()));
  if (version < std::numeric_limits<std::int32_t>::min() || version > std::numeric_limits<std::int32_t>::max()) {
    return fail(AppError::database(fmt::format("user_version {} is out of the 32-bit range", version)));
  }
  return static_cast<std::int32_t>(version);
}

Status set_user_version(Connection& connection, std::int32_t version) {
  return connection.exec_batch(fmt::format("PRAGMA user_version = {}", version));
}

Status check_supported_version(std::int32_t version) {
  if (version > SCHEMA_VERSION) {
    return fail(
        AppError::custom(fmt::format("数据库版本({})高于应用支持的版本({}), 请升级应用", version, SCHEMA_VERSION)));
  }
  if (version < 0) return fail(AppError::custom(fmt::format("未知的数据库版本: {}", version)));
  return {};
}

namespace {

// Begins one round's write transaction. Another process migrating the same
// file commits step after step and takes the write lock again at once, so a
// waiting process can miss every gap and reach its busy time-out while the
// file is still moving forward. It keeps waiting as long as the version it
// reads (a read needs no write lock) advanced during the last time-out, and
// gives up only after a whole time-out without progress.
Result<Transaction> begin_migration_round(Connection& connection) {
  std::optional<std::int32_t> seen_at_last_timeout;
  for (;;) {
    auto begun = Transaction::begin(connection, TransactionBehavior::Immediate);
    if (begun || (sqlite3_extended_errcode(connection.handle()) & 0xFF) != SQLITE_BUSY) return begun;
    auto version = get_user_version(connection);
    if (!version || (seen_at_last_timeout && *version == *seen_at_last_timeout)) return begun;
    seen_at_last_timeout = *version;
  }
}

}  // namespace

Status migrate_database_to(Connection& connection, std::int32_t target_version) {
  // A file already at the target (every start after the first) is only read.
  QN_TRY(std::int32_t version, get_user_version(connection));
  QN_CHECK(check_supported_version(version));
  if (version >= target_version) {
    log_finished(version);
    return {};
  }
  while (true) {
    // The version is read anew under the write lock: another process may
    // have migrated the file meanwhile, and its work is never redone or its
    // version lowered.
    QN_TRY(Transaction transaction, begin_migration_round(connection));
    QN_TRY(version, get_user_version(connection));
    QN_CHECK(check_supported_version(version));
    if (version >= target_version) {
      // Another process got there first; nothing was written.
      QN_CHECK(transaction.rollback());
      log_finished(version);
      return {};
    }
    // A new file runs every step in this one transaction (one sync to disk
    // instead of one per step); an older file commits each step on its own,
    // so that the file records how far it got.
    const bool new_file = version == 0;
    const std::int32_t reached = new_file ? target_version : version + 1;
    std::vector<std::string> after_commit;
    for (std::int32_t step = version; step < reached; ++step) {
      QN_TRY(std::optional<std::string> line, run_step(connection, step));
      if (!line) continue;
      if (new_file) {
        schema_log()->info("{}", *line);
      } else {
        after_commit.push_back(std::move(*line));
      }
    }
    QN_CHECK(set_user_version(connection, reached));
    QN_CHECK(transaction.commit());
    for (const std::string& line : after_commit) schema_log()->info("{}", line);
    if (reached >= target_version) {
      log_finished(reached);
      return {};
    }
  }
}

Status migrate_database(Connection& connection) { return migrate_database_to(connection, SCHEMA_VERSION); }

}  // namespace quarnelle::database
