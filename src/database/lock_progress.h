#pragma once
// Whether the database moves on while a thread waits for its lock: the end
// of the process waits for a save queued behind other work as long as the
// thread ahead of it works, and gives up only on a holder that is stuck.
//
// The lock moves when it has changed hands since the last look, or when its
// holder used processor time or waits for the disk meanwhile. A holder that
// sleeps in a read (a FIFO, a hung file) with the lock does not move it.
//
// How many threads wait makes no difference: the work that held or awaited
// the lock when the check was made (the imports already queued when the quit
// began) is waited for while it moves, however many there are (up to ten
// minutes, should those threads keep taking new work); work that arrives
// later counts for the first 30 s only, so that a client that keeps calling
// cannot hold the end for ever.
//
// Thread-safety: the check belongs to one thread (the one that quits); the
// database may be used by any number of threads meanwhile.

#include <chrono>
#include <functional>

#include "database/database.h"

namespace quarnelle::database {

// How long work that reached the lock after the check was made counts as
// progress: what a person accepts for a quit that keeps their last save.
inline constexpr std::chrono::seconds kLateWorkPatience{30};
// The longest wait behind the work that was there when the check was made.
inline constexpr std::chrono::minutes kEarlierWorkPatience{10};

// A check to ask every ~100 ms about the thread `waiter`: true when it waits
// for the lock and the lock moved since the last ask (the first ask compares
// with the moment the check was made), within the patience above.
std::function<bool(pid_t waiter)> lock_progress_check(const Database& db);

}  // namespace quarnelle::database
