#pragma once
// GTK runs on the main thread; other threads hand window work to it here.

#include <chrono>
#include <functional>

namespace ferrowick::shell {

// Queues `task` to run on the main loop's thread; returns at once. Safe from
// any thread, including the main thread itself (the task then runs later).
void run_on_main(std::function<void()> task);

// Runs `task` on the main thread after `delay`.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace ferrowick::shell
