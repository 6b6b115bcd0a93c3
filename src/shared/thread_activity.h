#pragma once
// What another thread of this process is doing, by its system id (gettid),
// as /proc shows it: for the end of the process, which must tell a thread
// that works (or waits for the disk) from one stuck in a read.
//
// Thread-safety: pure reads of /proc; any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace quarnelle {

// Whether the thread sleeps uninterruptibly, as one waiting for the disk
// does ("D"); a read of a FIFO, a pipe or a socket sleeps interruptibly ("S").
bool thread_waits_for_disk(pid_t tid);

// The processor time the thread has used (user and system, in clock ticks);
// none when the thread is gone or cannot be read.
std::optional<std::uint64_t> thread_cpu_ticks(pid_t tid);

}  // namespace quarnelle
