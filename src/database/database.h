#pragma once
// The one SQLite connection of the process behind the one lock that
// serialises every statement (the `db` member of AppState).
//
// Usage:
//   auto count = state.db.with_lock([&](Connection& c) -> Result<std::int64_t> {
//     QN_TRY(auto statement, c.prepare("SELECT COUNT(*) FROM project"));
//     ...
//   });
// Hold the lock for one statement, query or transaction; never across network
// calls, ffmpeg or other long waits. Statements and transactions made inside
// the callback must not escape it.
//
// A holder that leaves the callback by an exception poisons the lock: every
// later `with_lock`/`lock` answers Custom "poisoned lock: another task failed
// inside" without running anything.
//
// Thread-safety: all members may be called from any thread.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "shared/app_error.h"
#include "shared/poisonable_mutex.h"

namespace quarnelle::database {

class Database {
 public:
  explicit Database(Connection connection) : connection_(std::move(connection)) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

 private:
  // Notes the holder of the lock while it lives (see `holder`); made after
  // the lock is taken and gone before it is released.
  class HolderMark {
   public:
    explicit HolderMark(Database& owner);
    HolderMark(HolderMark&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    HolderMark(const HolderMark&) = delete;
    HolderMark& operator=(const HolderMark&) = delete;
    HolderMark& operator=(HolderMark&&) = delete;
    ~HolderMark();

   private:
    Database* owner_;
  };

 public:
  // Exclusive access for the duration of one scope.
  class Locked {
   public:
    Connection& connection() const { return *connection_; }
    Connection* operator->() const { return connection_; }
    Connection& operator*() const { return *connection_; }

   private:
    friend class Database;
    Locked(PoisonableMutex::Guard guard, Database& owner)
        : guard_(std::move(guard)), mark_(owner), connection_(&owner.connection_) {}
    PoisonableMutex::Guard guard_;
    HolderMark mark_;  // declared after the guard: it goes first
    Connection* connection_;
  };

  // Takes the lock; Custom "poisoned lock: ..." when it is poisoned.
  Result<Locked> lock() {
    auto guard = take_lock();
    if (!guard) return fail(AppError::poisoned_lock());
    return Locked(std::move(*guard), *this);
  }

  // Runs `body(Connection&, args...)` under the lock and answers what it
  // answers. `body` returns a Result<T> (or Status). A loader runs under the
  // lock as `db.with_lock(load_project_chapters, project_id)`.
  template <class Body, class... Args>
  auto with_lock(Body&& body, Args&&... args) -> std::invoke_result_t<Body, Connection&, Args...> {
    auto guard = take_lock();
    if (!guard) return std::unexpected(AppError::poisoned_lock());
    const HolderMark mark(*this);
    return std::invoke(std::forward<Body>(body), connection_, std::forward<Args>(args)...);
  }

  bool is_poisoned() const { return mutex_.is_poisoned(); }

  // Who holds the lock: the system's thread id (gettid) of the holder, 0 when
  // the lock is free, and how many times it has been taken so far. The end
  // of the process reads it to tell a wait behind a holder that works from
  // a wait behind one that is stuck (lock_progress.h).
  struct Holder {
    pid_t thread = 0;
    std::uint64_t turns = 0;
  };
  Holder holder() const { return {holder_.load(), turns_.load()}; }
  // Whether the thread `tid` waits for the lock now, however many wait.
  bool is_waiting(pid_t tid) const;
  // The threads that wait for the lock now (system ids, in no set order).
  std::vector<pid_t> waiting_threads() const;

  // For the end of the process: takes the lock (once the statement or
  // transaction in progress is done), closes the connection and keeps the
  // lock until this object goes, so nothing reaches the closed connection:
  // later users wait. On success the write-ahead log is back in the database
  // file and the -wal and -shm files are gone. Fails without closing when the
  // lock is poisoned (Custom "poisoned lock: ...") or SQLite refuses.
  Status close_at_exit() {
    auto guard = mutex_.lock();
    if (!guard) return fail(AppError::poisoned_lock());
    return close_holding(std::move(*guard));
  }

  // The same, waiting at most `wait` for the lock: a holder stuck in a read
  // must not keep the process from ending. Custom "数据库仍被占用，退出时未关闭"
  // when the lock stayed held; the database is then left as a killed process
  // leaves it (SQLite keeps every committed transaction). Poisoned: as above.
  Status close_at_exit_within(std::chrono::milliseconds wait) {
    auto guard = mutex_.lock_within(wait);
    if (!guard && mutex_.is_poisoned()) return fail(AppError::poisoned_lock());
    if (!guard) return fail(AppError::custom("数据库仍被占用，退出时未关闭"));
    return close_holding(std::move(*guard));
  }

 private:
  Status close_holding(PoisonableMutex::Guard guard) {
    if (auto closed = connection_.close(); !closed) return closed;
    kept_after_close_.emplace(std::move(guard));
    return {};
  }

  // mutex_.lock() with the caller noted among the waiters meanwhile.
  std::optional<PoisonableMutex::Guard> take_lock();

  PoisonableMutex mutex_;
  std::atomic<pid_t> holder_{0};
  std::atomic<std::uint64_t> turns_{0};
  // Every thread in take_lock, noted under a lock of its own that is held
  // only to add, drop or read an entry, never while the database lock is
  // awaited.
  mutable std::mutex waiters_mutex_;
  std::vector<pid_t> waiters_;
  Connection connection_;
  // Declared last: released before the connection and the mutex go.
  std::optional<PoisonableMutex::Guard> kept_after_close_;
};

}  // namespace quarnelle::database
