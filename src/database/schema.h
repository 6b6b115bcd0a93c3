#pragma once
// Schema version handling and the migrator that brings any older `app.db`
// (version 0 and up) to SCHEMA_VERSION, one step per version, each step in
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

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle::database {

// The version every file is brought to: the number of migration steps
// (schema_steps.cpp), so a new step is the whole change.
extern const std::int32_t SCHEMA_VERSION;

// PRAGMA user_version as a signed 32-bit integer (a stored value outside that
// range is a Database error).
Result<std::int32_t> get_user_version(Connection& connection);
Status set_user_version(Connection& connection, std::int32_t version);

// Custom "数据库版本(v)高于应用支持的版本(SCHEMA_VERSION), 请升级应用" for
// v > SCHEMA_VERSION,
// Custom "未知的数据库版本: v" for v < 0; nothing otherwise.
Status check_supported_version(std::int32_t version);

// Migrates to SCHEMA_VERSION.
Status migrate_database(Connection& connection);

// Test hook: migrates only up to `target_version` (0..SCHEMA_VERSION), so that
// tests can build a file of an older version. A file already at or past the
// target is left alone (newer than SCHEMA_VERSION or negative is refused).
Status migrate_database_to(Connection& connection, std::int32_t target_version);

}  // namespace quarnelle::database
