#pragma once
// Schema version handling and the migrator that brings any older `app.db`
// (version 0 to 35) up to SCHEMA_VERSION, one step per version, each step in
// its own write transaction (BEGIN IMMEDIATE) together with its version write
// (a failed step leaves the file at the version before it, with none of its
// changes). The version is read again inside that transaction, so processes
// migrating one file at once never run a step twice or lower the version. A
// new file (version 0) runs every step in one transaction. A file of a newer
// or negative version is refused before anything is written.
//
// The migrator logs under "quarnelle_lib::database::schema".
//
// Thread-safety: run only on the set-up thread, before the connection is
// shared. Other processes may migrate the same file at the same time.

#include <cstdint>
#include <string_view>

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle::database {

inline constexpr std::int32_t SCHEMA_VERSION = 36;

// PRAGMA user_version as a signed 32-bit integer (a stored value outside that
// range is a Database error).
Result<std::int32_t> get_user_version(Connection& connection);
Status set_user_version(Connection& connection, std::int32_t version);

// Adds `column` with `definition` to `table` unless the table already has a
// column of that name. The names are constants of the migrator, inserted
// unquoted; never pass outside text.
Status add_column_if_missing(Connection& connection, std::string_view table, std::string_view column,
                             std::string_view definition);

// Custom "数据库版本(v)高于应用支持的版本(36), 请升级应用" for v > 36,
// Custom "未知的数据库版本: v" for v < 0; nothing otherwise.
Status check_supported_version(std::int32_t version);

// Migrates to SCHEMA_VERSION.
Status migrate_database(Connection& connection);

// Test hook: migrates only up to `target_version` (0..SCHEMA_VERSION), so that
// tests can build a file of an older version. A file already at or past the
// target is left alone (newer than SCHEMA_VERSION or negative is refused).
Status migrate_database_to(Connection& connection, std::int32_t target_version);

}  // namespace quarnelle::database
