#pragma once
// The Database errors of SQLite result codes, for the connection and its
// statements alike: SQLite's own message for the failure (sqlite3_errmsg,
// or sqlite3_errstr when there is no connection to ask); a full disk
// (SQLITE_FULL) says so in Chinese first.
//
// Thread-safety: as the connection asked (under the lock of `Database`).

#include <string_view>

#include "shared/app_error.h"

struct sqlite3;

namespace quarnelle::database {

// What a write that found the disk full tells the person: nothing of it was
// written, and what to do.
inline constexpr std::string_view kDiskFullAdvice =
    "磁盘空间已满，这次没有写入（已保存的内容不受影响）：请清理磁盘、腾出空间后重试";

// Database error for a failure without a connection to ask.
AppError sqlite_error(int rc);
// Database error for result code `rc` of a call on `db`, with SQLite's text.
AppError sqlite_error(sqlite3* db, int rc);

}  // namespace quarnelle::database
