#pragma once
// Races between processes: `run_in_child_processes(n, body)` forks n children
// that all wait at one gate, opens the gate so they start together, and
// answers each child's exit code (its `body(index)` answer; -1 when it was
// killed or ended abnormally). Children end with _exit and never return into
// the test; a body must not use GoogleTest assertions.
//
// Only a process with no other thread may fork and go on running code in the
// child (a lock another thread held at the fork stays held there): with more
// threads it answers -1 for every child at once. A test with a set-up alive
// starts its other process with run_child_program (child_programs.h).

#include <functional>
#include <vector>

namespace quarnelle::testing {

std::vector<int> run_in_child_processes(int count, const std::function<int(int index)>& body);

}  // namespace quarnelle::testing
