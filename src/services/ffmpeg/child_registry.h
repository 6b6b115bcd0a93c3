#pragma once
// The child processes the program has running (ffmpeg, probes), so that they
// end with it. Each child runs in a process group of its own and is killed by
// the kernel when the thread that started it ends (a parent-death signal),
// which covers a crash and a kill of the program; an orderly end (quit,
// restart) ends every group here first, so nothing a child started lives on
// either.
//
// The list belongs to the process, not to one set-up: the children are the
// process's own, whichever set-up started them. It is a fixed table of atomic
// slots, so ending the children takes no lock and allocates nothing.
//
// Thread-safety: every function may be called from any thread.

#include <sys/types.h>

namespace quarnelle {

// Called by the child runner around each child's life; a child that finds
// the table full still dies with the program through its parent-death signal.
void register_child_process(pid_t pid);
// Answers whether end_child_processes sent the child its signal, so that its
// runner can tell the program's own stop from one that came from outside.
bool forget_child_process(pid_t pid);

// Kills the process group of every child still running (SIGKILL) and answers
// how many were sent the signal. It does not wait for them: their runners
// reap them, or the program's end does.
int end_child_processes();

}  // namespace quarnelle
