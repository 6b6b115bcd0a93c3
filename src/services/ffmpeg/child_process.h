#pragma once
// Running an outside program as a child process: an argument vector handed to
// execve (never a shell; a name without "/" looked up on PATH), standard input
// connected to /dev/null, and its output collected in memory.
//
// Every child ends with the program (child_registry.h): it runs in a process
// group of its own and gets SIGKILL when the thread that started it ends. The
// kernel sends that signal when the starting *thread* ends, not the process,
// so a child must never outlive its thread: both runners below wait for
// their child on the thread that started it.
//
// Thread-safety: every function may be called from any thread; each run owns
// its pipes and child.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarnelle {

struct ChildOutcome {
  // True only for a normal exit with code 0.
  bool success = false;
  // Exit code of a normal exit; none when a signal ended the child.
  std::optional<int> exit_code;
  // The signal that ended the child, and whether the program sent it (its
  // end, child_registry.h) rather than someone outside (the kernel's
  // out-of-memory killer, a kill from a terminal).
  std::optional<int> signal;
  bool ended_by_program = false;
  std::string standard_output;
  std::string standard_error;
};

// The program's text: a name looked up on the search path when it holds no
// "/", else a path.
struct ChildCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> working_dir;
};

// Starts the child and waits for it, reading both pipes on the calling thread
// (a child that writes more than a pipe buffer never blocks). The error is the
// system's text when the child could not be started.
std::optional<ChildOutcome> run_child(const ChildCommand& command, std::string* start_error);

// The outcome of a run under a time limit.
struct TimedChildOutcome {
  bool timed_out = false;
  // Set when asking after the child failed (it was killed).
  std::optional<std::string> wait_error;
  bool success = false;
  // As in ChildOutcome; the deadline's kill and the one after a failed wait
  // count as the program's own.
  std::optional<int> signal;
  bool ended_by_program = false;
  std::string standard_error;
};

// Standard output goes to /dev/null; one extra thread reads standard error
// while the calling thread asks every 50 ms whether the child has ended. At
// the deadline the child is killed and waited for.
std::optional<TimedChildOutcome> run_child_with_timeout(const ChildCommand& command, std::chrono::nanoseconds limit,
                                                        std::string* start_error);

}  // namespace quarnelle
