#pragma once
// Races between processes: `run_in_child_processes(n, body)` forks n children
// that all wait at one gate, opens the gate so they start together, and
// answers each child's exit code (its `body(index)` answer; -1 when it was
// killed or ended abnormally). Children end with _exit and never return into
// the test; a body must not use GoogleTest assertions.
//
// Fork from a test that runs no threads of its own at that moment.

#include <functional>
#include <vector>

namespace quarnelle::testing {

std::vector<int> run_in_child_processes(int count, const std::function<int(int index)>& body);

}  // namespace quarnelle::testing
