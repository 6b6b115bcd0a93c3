/*
 * Tests the SQLite wrapper layer by layer. A Connection prepares a Statement, which is bound,
 * stepped and then read through a Row or by column; a Transaction spans work on one connection; a
 * Database takes over a Connection and lends it out under a lock. SQLite failures come back as
 * results carrying an error, whereas an exception thrown by a lock holder passes through to the
 * caller and poisons the lock. Each test opens its own t.db, and the last one checks a newly built
 * AppState.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/state.h"
#include "database/connection.h"
#include "database/database.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "support/temp_dir.h"

namespace quarnelle::database {
namespace {

using quarnelle::testing::TempDir;

// Callers declare their TempDir before the connection, so the connection is destroyed first.
Connection open_in(const TempDir& dir) {
  auto connection = Connection::open(dir / "t.db");
  EXPECT_TRUE(connection.has_value());
  return std::move(*connection);
}

TEST(SqliteWrapper, BindsEveryTypeAndReadsItBack) {
  TempDir dir;
  Connection c = open_in(dir);
  ASSERT_TRUE(c.exec_batch("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n TEXT);"
                           "SELECT 1;"));  // a row-returning statement inside a batch is accepted
  auto insert = c.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(insert);
  const std::uint8_t bytes[] = {0, 1, 255};
  std::optional<std::string> absent;
  // Arguments bind in order to ?1 through ?5. The explicit length 8 counts six UTF-8 bytes for the
  // two characters, the zero byte and the x; without it the string would end at the zero byte. The
  // integer is too large for 32 bits, so a narrowing bind would show, and the empty optional is
  // stored as NULL.
  ASSERT_TRUE(insert->bind_all(std::int64_t{1} << 40, 2.5, std::string("中文\0x", 8), Blob{bytes}, absent));
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(c.changes(), 1u);
  EXPECT_EQ(c.last_insert_rowid(), 1);

  auto select = c.prepare("SELECT i, r, s, b, n FROM t");
  ASSERT_TRUE(select);
  // Columns can be read only after a step that returned true, meaning a row is ready.
  ASSERT_TRUE(*select->step());
  Row row = select->row();
  EXPECT_EQ(*row.integer(0), std::int64_t{1} << 40);
  EXPECT_EQ(*row.real(1), 2.5);
  EXPECT_EQ(*row.real(0), static_cast<double>(std::int64_t{1} << 40));  // integers read as reals
  EXPECT_EQ(*row.text(2), std::string("中文\0x", 8));
  EXPECT_EQ(*row.blob(3), (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(*row.optional_text(4), std::nullopt);
  EXPECT_EQ(select->column_index("s"), 2);
  EXPECT_EQ(select->column_index("missing"), std::nullopt);

  // Strict reads name the column.
  auto wrong = row.integer(2);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, AppErrorKind::Database);
  EXPECT_NE(wrong.error().text.find("column 2 (s)"), std::string::npos) << wrong.error().text;
  EXPECT_FALSE(row.text(4));  // null in a non-optional field
  EXPECT_FALSE(row.text(5));  // past the last column
  // One row was inserted, so the second step succeeds and yields false: the end of the rows, not
  // an error.
  EXPECT_FALSE(*select->step());

  // Empty values stay empty, never NULL.
  auto empties = c.prepare("SELECT typeof(?1), typeof(?2)");
  // A default string_view has a null data pointer, and SQLite binds NULL when given a null pointer
  // for text. typeof would then answer "null", so the wrapper has to treat empty values specially.
  ASSERT_TRUE(empties && empties->bind_all(std::string_view(), Blob{}) && *empties->step());
  EXPECT_EQ(empties->column_text(0), "text");
  EXPECT_EQ(empties->column_text(1), "blob");
}

TEST(SqliteWrapper, ErrorsCarrySqliteText) {
  TempDir dir;
  Connection c = open_in(dir);
  // SQLite resolves table names while compiling, so the error comes from prepare, before any step.
  auto missing = c.prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, AppErrorKind::Database);
  EXPECT_EQ(missing.error().text, "no such table: nowhere");

  ASSERT_TRUE(c.exec_batch("CREATE TABLE u(k TEXT PRIMARY KEY)"));
  ASSERT_TRUE(c.execute("INSERT INTO u VALUES ('a')"));
  // This statement compiles; the constraint fails only when it runs, and execute must pass that
  // error on too.
  auto duplicate = c.execute("INSERT INTO u VALUES ('a')");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().text, "UNIQUE constraint failed: u.k");

  EXPECT_FALSE(c.prepare("SELECT 1; SELECT 2"));  // one statement per prepare
}

TEST(SqliteWrapper, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  Connection c = open_in(dir);
  ASSERT_TRUE(c.exec_batch("CREATE TABLE t(x INTEGER)"));
  {
    // Leaves its block without a commit, so the destructor has to roll back the insert of 1.
    auto tx = Transaction::begin(c);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (1)"));
  }
  {
    auto tx = Transaction::begin(c, TransactionBehavior::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_FALSE(c.in_transaction());
  // Count 1 with sum 2 shows which row survived; the count alone could not tell the committed 2
  // from a leaked 1.
  auto sum = c.prepare("SELECT COUNT(*), SUM(x) FROM t");
  ASSERT_TRUE(sum && *sum->step());
  EXPECT_EQ(sum->column_int64(0), 1);
  EXPECT_EQ(sum->column_int64(1), 2);
}

TEST(SqliteWrapper, ConnectionOpensWithWalAndSurvivesReopen) {
  TempDir dir;
  {
    Connection c = open_in(dir);
    ASSERT_TRUE(c.enable_wal());
    ASSERT_TRUE(c.set_busy_timeout_ms(5000));
    ASSERT_TRUE(c.exec_batch("CREATE TABLE t(x); INSERT INTO t VALUES (7);"));
  }
  // The first connection was closed at the end of its block. WAL mode is recorded in the database
  // file, so this one reports "wal" without enabling it.
  Connection again = open_in(dir);
  auto mode = again.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && *mode->step());
  EXPECT_EQ(mode->column_text(0), "wal");
  // SQLite can create a missing database file but not the folder it belongs in.
  EXPECT_FALSE(Connection::open(dir / "missing-folder" / "x.db"));
}

TEST(DatabaseLock, CloseAtExitLeavesNoWriteAheadLogBehind) {
  TempDir dir;
  {
    Connection c = open_in(dir);
    ASSERT_TRUE(c.enable_wal());
    ASSERT_TRUE(c.exec_batch("CREATE TABLE t(x); INSERT INTO t VALUES (7);"));
    Database db(std::move(c));
    // Confirms that there is a log to remove; otherwise the checks after closing would pass
    // without proving anything.
    ASSERT_TRUE(std::filesystem::exists(dir / "t.db-wal"));
    ASSERT_TRUE(db.close_at_exit());
    EXPECT_FALSE(std::filesystem::exists(dir / "t.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t.db-shm"));
  }
  // What was in the log is in the file.
  Connection again = open_in(dir);
  auto row = again.prepare("SELECT x FROM t");
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(row->column_int64(0), 7);
}

TEST(SqliteWrapper, CloseWaitsForLiveStatementsAndStaysOpenMeanwhile) {
  TempDir dir;
  Connection c = open_in(dir);
  ASSERT_TRUE(c.exec_batch("CREATE TABLE t(x); INSERT INTO t VALUES (7);"));
  {
    // The inner block ends the statement's life before the second close, which succeeds only
    // because nothing is using the connection any more.
    auto select = c.prepare("SELECT x FROM t");
    ASSERT_TRUE(select);
    EXPECT_FALSE(c.close());
    // Refused, so still usable.
    ASSERT_TRUE(*select->step());
    EXPECT_EQ(select->column_int64(0), 7);
  }
  EXPECT_TRUE(c.close());
  EXPECT_EQ(c.handle(), nullptr);
}

TEST(DatabaseLock, SerialisesUsersAndPoisonsOnAFailedHolder) {
  TempDir dir;
  Database db(open_in(dir));
  ASSERT_TRUE(db.with_lock([](Connection& c) { return c.exec_batch("CREATE TABLE n(x INTEGER)"); }));

  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&db] {
      for (int i = 0; i < 50; ++i) {
        auto done = db.with_lock([](Connection& c) { return c.execute("INSERT INTO n VALUES (1)"); });
        EXPECT_TRUE(done);
      }
    });
  }
  // Destroying a jthread joins it, so all 4 x 50 = 200 inserts are finished before the count is
  // taken.
  writers.clear();
  auto count = db.with_lock([](Connection& c) -> Result<std::int64_t> {
    // The statement is local to the callback, so it is gone before the lock is released.
    QN_TRY(Statement s, c.prepare("SELECT COUNT(*) FROM n"));
    QN_CHECK(s.step());
    return s.column_int64(0);
  });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 200);

  EXPECT_THROW(db.with_lock([](Connection&) -> Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_TRUE(db.is_poisoned());
  // Stays false only if with_lock refuses before calling the callback; the error alone would not
  // prove that.
  bool ran = false;
  auto after = db.with_lock([&](Connection&) -> Status {
    ran = true;
    return {};
  });
  ASSERT_FALSE(after);
  EXPECT_FALSE(ran);
  EXPECT_EQ(after.error().kind, AppErrorKind::Custom);
  EXPECT_EQ(after.error().text, "poisoned lock: another task failed inside");
  // Taking the lock directly is refused as well, so poisoning cannot be sidestepped by avoiding
  // with_lock.
  EXPECT_FALSE(db.lock());
}

TEST(AppStateShape, StartsEmptyWithClearedFlags) {
  TempDir dir;
  AppState state(open_in(dir), KeyCipher(KeyCipher::Key{}));
  EXPECT_FALSE(state.book_gen_cancel || state.book_gen_running || state.summary_gen_cancel ||
               state.summary_gen_running || state.candidates_cancel || state.candidates_running);
  EXPECT_TRUE(state.ai_requests.entries.empty());
  EXPECT_FALSE(state.cancel_flags.is_cancel_requested("img:1"));
  { auto product_lock = lock_product_writes(state); EXPECT_TRUE(product_lock.owns_lock()); }
  EXPECT_TRUE(state.db.lock());
  // Checked at compile time: an AppState stays where it was built, so code holding a reference to
  // it cannot have it moved away.
  static_assert(!std::is_copy_constructible_v<AppState> && !std::is_move_constructible_v<AppState>);
}

}  // namespace
}  // namespace quarnelle::database
