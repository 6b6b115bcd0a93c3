#include "database/sqlite_error.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace quarnelle::database {
namespace {

// A full disk is the one failure a person can mend alone, so it is told in
// their words, with SQLite's own text kept at the end for the details.
AppError database_error(int rc, const char* sqlite_text) {
  if ((rc & 0xff) == SQLITE_FULL)
    return AppError::database(fmt::format("{}（{}）", kDiskFullAdvice, sqlite_text)).because(AppErrorCause::DiskFull);
  return AppError::database(sqlite_text);
}

}  // namespace

AppError sqlite_error(int rc) { return database_error(rc, sqlite3_errstr(rc)); }

AppError sqlite_error(sqlite3* db, int rc) {
  // The connection's message belongs to the latest failed call; use it only
  // when it is about this result code.
  if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) {
    return database_error(rc, sqlite3_errmsg(db));
  }
  return sqlite_error(rc);
}

}  // namespace quarnelle::database
