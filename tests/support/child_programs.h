#pragma once
// Work in another process while this one runs threads (a set-up runs
// several). A forked child of a process with threads may make only
// async-signal-safe calls until it execs: a lock another thread held at the
// fork (the allocator's, the logger's) stays held in the child forever. So
// the child here is a fresh start of this test program that plays a role the
// test file registered by name, and ends without running any test:
//
//   const bool set_up_registered = register_child_role("set_up", [](const ChildWords& words) {
//     return setup_headless(words.at(0), nullptr) ? 0 : 1;
//   });
//   ...
//   EXPECT_EQ(run_child_program("set_up", {dir.string()}), 0);
//
// A role answers through its exit code or files it writes; the child's
// standard output (GoogleTest's own lines) is let go and its standard error
// passes through. A word must not hold a newline. A role must not use
// GoogleTest assertions.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::testing {

using ChildWords = std::vector<std::string>;
using ChildRole = std::function<int(const ChildWords& words)>;

// Registers `role` under `name` (at namespace scope, before tests run); the
// answer only gives the registration a variable to live in.
bool register_child_role(std::string name, ChildRole role);

// Starts this test program playing `role` with `words`, waits for it, and
// answers its exit code (-1 when it could not start or was killed).
int run_child_program(std::string_view role, const ChildWords& words);

// Starts the same child and answers its process id at once (-1 when it could
// not start): for a test that ends the child itself (a kill in the middle of
// its work). The caller reaps it.
pid_t start_child_program(std::string_view role, const ChildWords& words);

// This process's peak resident size so far, in MiB, for a role to report.
// (The parent cannot read it from the child's usage: a spawned child shares
// the parent's memory until it execs, and the kernel counts that peak as the
// child's.)
long peak_resident_mib();

}  // namespace quarnelle::testing
