#pragma once
// The fixed table of the front end's commands: their names in list order, each
// synchronous (run in place by the dispatcher) or asynchronous (run as a task
// on the runtime).
//
// The table itself never holds code: bodies are registered by the command
// group files (see command_registry.h and README.md in this folder), and the
// registry alone says which rows have one.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quarnelle {

enum class CommandMode { sync, async };

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
};

// Every command in list order.
std::span<const CommandSpec> command_table();

// The position (0-based) of the command whose name equals `name` byte for
// byte, or none.
std::optional<std::size_t> find_command_position(std::string_view name);

}  // namespace quarnelle
