/*
 * Judges whether the database lock is moving by comparing successive looks at its holder, turn
 * count and processor ticks. The returned check keeps the last look and its creation time between
 * calls, and refers to the Database, which must outlive it.
 */
#include "database/lock_progress.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "shared/thread_activity.h"

namespace quarnelle::database {
namespace {

struct Look {
  Database::Holder holder;
  std::optional<std::uint64_t> ticks;
};

Look look_at(const Database& db) {
  const Database::Holder holder = db.holder();
  return Look{holder, holder.thread != 0 ? thread_cpu_ticks(holder.thread) : std::nullopt};
}

bool moved_between(const Look& last, const Look& now) {
  const bool changed_hands = now.holder.turns != last.holder.turns;
  // Ticks are compared only for the same thread, as the counters of two threads are unrelated.
  const bool holder_worked = now.holder.thread != 0 && now.holder.thread == last.holder.thread && now.ticks &&
                             last.ticks && *now.ticks > *last.ticks;
  const bool holder_waits_for_disk = now.holder.thread != 0 && thread_waits_for_disk(now.holder.thread);
  return changed_hands || holder_worked || holder_waits_for_disk;
}

}  // namespace

std::function<bool(pid_t)> lock_progress_check(const Database& db) {
  using Clock = std::chrono::steady_clock;
  // The work there when the check is made: the holder and every waiter.
  std::vector<pid_t> earlier = db.waiting_threads();
  if (const pid_t holder = db.holder().thread; holder != 0) earlier.push_back(holder);
  const auto earlier_work_remains = [&db, earlier = std::move(earlier)](pid_t waiter) {
    const pid_t holder = db.holder().thread;
    // The waiter is left out, or its own wait would count as earlier work. A thread that neither
    // holds nor awaits the lock no longer counts.
    return std::ranges::any_of(earlier,
                               [&](pid_t tid) { return tid != waiter && (tid == holder || db.is_waiting(tid)); });
  };
  return [&db, earlier_work_remains, last = look_at(db), made = Clock::now()](pid_t waiter) mutable {
    const Look now = look_at(db);
    const bool moved = moved_between(last, now);
    // Stored before the early return, so each ask covers only the time since the previous one.
    last = now;
    if (!moved || !db.is_waiting(waiter)) return false;
    const auto waited = Clock::now() - made;
    // A move 45 s in counts only while an earlier thread remains; from ten minutes on none does.
    return waited < kLateWorkPatience || (waited < kEarlierWorkPatience && earlier_work_remains(waiter));
  };
}

}  // namespace quarnelle::database
