// The end of the process and the database lock: a save queued on the command
// worker that waits for the lock while another thread writes with it (an AI
// client's import) is waiting behind work, so the end waits and the save
// lands, however many threads wait for the lock ahead of it; behind a holder
// that sleeps in a read with the lock, the end still gives up within the
// stall limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "database/lock_progress.h"
#include "database/settings_store.h"
#include "database/statement.h"
#include "runtime/serial_worker.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"
#include "support/time_bound.h"

namespace quarnelle {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

// An import that holds the lock for `length`, writing rows all the while.
void import_holding_the_lock(database::Database& db, std::chrono::milliseconds length, std::atomic<bool>& holding) {
  (void)db.with_lock([&](database::Connection& c) -> Status {
    holding = true;
    QN_CHECK(c.exec_batch("CREATE TABLE IF NOT EXISTS imported (n INTEGER); BEGIN;"));
    const auto until = std::chrono::steady_clock::now() + length;
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
      QN_CHECK(c.exec_batch("INSERT INTO imported (n) VALUES (1); DELETE FROM imported;"));
    }
    return c.exec_batch("COMMIT;");
  });
}

TEST(QuitBehindDatabase, ASaveQueuedBehindAnImportHoldingTheLockIsWaitedForAndLands) {
  TestApp app;
  database::Database& db = app.state().db;
  std::atomic<bool> holding{false};
  std::thread importer([&] { import_holding_the_lock(db, 3000ms, holding); });
  while (!holding) std::this_thread::yield();

  SerialWorker worker;
  ASSERT_TRUE(worker.post([&] { ASSERT_TRUE(upsert_app_config(db, "quarnelle.note", "最后一次保存")); }));
  bool finished = false;
  const auto took =
      testing::time_of([&] { finished = worker.finish_unless_stuck(500ms, database::lock_progress_check(db)); });
  importer.join();
  EXPECT_TRUE(finished);
  EXPECT_GE(took, 2500ms) << "the save cannot land before the import lets go of the lock";
  auto stored = read_app_config(db, "quarnelle.note");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, "最后一次保存");
}

// Many AI clients' imports queued for the lock, each writing with it for a
// while once its turn comes, ahead of the window's last save: the save is
// waited for, lands, and is there after a restart. The first import holds
// the lock until every other thread, the save's included, waits for it.
TEST(QuitBehindDatabase, ASaveBehindManyWaitingImportsIsKeptAcrossARestart) {
  for (const int imports : {12, 32}) {
    SCOPED_TRACE(::testing::Message() << imports << " imports");
    testing::TempDataDir dir;
    {
      TestApp app(dir.path());
      database::Database& db = app.state().db;
      std::atomic<bool> holding{false};
      std::atomic<bool> all_queued{false};
      std::vector<std::thread> importers;
      importers.emplace_back([&] {
        (void)db.with_lock([&](database::Connection& c) -> Status {
          holding = true;
          while (!all_queued) QN_CHECK(c.exec_batch("CREATE TABLE IF NOT EXISTS imported (n INTEGER);"));
          return {};
        });
      });
      while (!holding) std::this_thread::yield();
      for (int n = 1; n < imports; ++n) {
        importers.emplace_back([&] {
          std::atomic<bool> unused{false};
          import_holding_the_lock(db, 300ms, unused);
        });
      }
      while (db.waiting_threads().size() < static_cast<std::size_t>(imports - 1)) std::this_thread::yield();

      SerialWorker worker;
      ASSERT_TRUE(worker.post([&] { ASSERT_TRUE(upsert_app_config(db, "quarnelle.note", "最后一次保存")); }));
      while (db.waiting_threads().size() < static_cast<std::size_t>(imports)) std::this_thread::yield();
      const auto waiting = db.waiting_threads();
      EXPECT_TRUE(std::ranges::all_of(waiting, [&](pid_t tid) { return db.is_waiting(tid); }));
      all_queued = true;

      EXPECT_TRUE(worker.finish_unless_stuck(2500ms, database::lock_progress_check(db)));
      for (auto& importer : importers) importer.join();
      EXPECT_TRUE(db.waiting_threads().empty());
      ASSERT_TRUE(db.close_at_exit_within(1000ms));
    }
    TestApp restarted(dir.path());
    auto stored = read_app_config(restarted.state().db, "quarnelle.note");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, "最后一次保存");
  }
}

TEST(QuitBehindDatabase, BehindAHolderStuckInAReadTheEndStillGivesUp) {
  TestApp app;
  database::Database& db = app.state().db;
  testing::TempDir dir;
  const auto fifo = dir / "never-written";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> holding{false};
  std::thread stuck([&] {
    (void)db.with_lock([&](database::Connection&) -> Status {
      holding = true;
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      char byte = 0;
      if (fd >= 0 && ::read(fd, &byte, 1) >= 0) ::close(fd);
      return {};
    });
  });
  while (!holding) std::this_thread::yield();

  // Outlives the thread it leaves behind; held by a static so that the leak
  // checker sees it as kept on purpose.
  static auto* const worker = new SerialWorker();
  std::atomic<bool> saved{false};
  ASSERT_TRUE(worker->post([&] { saved = static_cast<bool>(upsert_app_config(db, "quarnelle.note", "x")); }));
  bool finished = true;
  const auto took =
      testing::time_of([&] { finished = worker->finish_unless_stuck(500ms, database::lock_progress_check(db)); });
  EXPECT_FALSE(finished);
  EXPECT_LT(took, testing::time_bound(5s));
  // The reader is let go; the save left behind then lands before the test ends.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  stuck.join();
  while (!saved) std::this_thread::sleep_for(10ms);
}

}  // namespace
}  // namespace quarnelle
