#pragma once
// Opening `app.db`: the one connection of the process.

#include <filesystem>

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle::database {

// Opens (creating when missing) `app.db` in `data_dir` read-write with URI
// names, without SQLite's own mutex, extended result codes on, a busy
// time-out of 5 s and the WAL journal, then migrates it to SCHEMA_VERSION and
// logs "数据库初始化完成: {path}". app.db and its side files get mode 0600
// whatever the umask (files of an earlier version are narrowed to it). A file of a newer or unknown version is
// refused before its journal mode is touched, so it stays as it was.
Result<Connection> open_database(const std::filesystem::path& data_dir);

// Test hook: the same, but the migration stops at `target_version`.
Result<Connection> open_database_at_version(const std::filesystem::path& data_dir,
                                            std::int32_t target_version);

}  // namespace quarnelle::database
