#pragma once
// Whether the database moves on while a thread waits for its lock: the end
// of the process waits for a save queued behind other work as long as the
// thread ahead of it works, and gives up only on a holder that is stuck.
//
// The lock moves when it has changed hands since the last look, or when its
// holder used processor time or waits for the disk meanwhile. A holder that
// sleeps in a read (a FIFO, a hung file) with the lock does not move it.
//
// Thread-safety: the check belongs to one thread (the one that quits); the
// database may be used by any number of threads meanwhile.

#include <functional>

#include "database/database.h"

namespace quarnelle::database {

// A check to ask every ~100 ms about the thread `waiter`: true when it waits
// for the lock and the lock moved since the last ask (the first ask compares
// with the moment the check was made).
std::function<bool(pid_t waiter)> lock_progress_check(const Database& db);

}  // namespace quarnelle::database
