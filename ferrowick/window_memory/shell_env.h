#pragma once
// Connects the window-position memory to the shell: its windows, its main
// loop timers, its configuration directory and window configuration.

#include "ferrowick/shell/shell.h"
#include "ferrowick/window_memory/glue.h"

namespace ferrowick::window_memory {

// The environment lives as long as `shell`.
WindowMemoryEnv shell_window_memory_env(shell::Shell& shell);

}  // namespace ferrowick::window_memory
