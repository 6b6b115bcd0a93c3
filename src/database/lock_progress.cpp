#include "database/lock_progress.h"

#include <cstdint>
#include <optional>

#include "shared/thread_activity.h"

namespace quarnelle::database {

std::function<bool(pid_t)> lock_progress_check(const Database& db) {
  struct Look {
    Database::Holder holder;
    std::optional<std::uint64_t> ticks;
  };
  const auto look = [&db] {
    const Database::Holder holder = db.holder();
    return Look{holder, holder.thread != 0 ? thread_cpu_ticks(holder.thread) : std::nullopt};
  };
  return [&db, look, last = look()](pid_t waiter) mutable {
    const Look now = look();
    const bool changed_hands = now.holder.turns != last.holder.turns;
    const bool holder_worked = now.holder.thread != 0 && now.holder.thread == last.holder.thread && now.ticks &&
                               last.ticks && *now.ticks > *last.ticks;
    const bool holder_waits_for_disk = now.holder.thread != 0 && thread_waits_for_disk(now.holder.thread);
    last = now;
    return db.is_waiting(waiter) && (changed_hands || holder_worked || holder_waits_for_disk);
  };
}

}  // namespace quarnelle::database
