#pragma once
// The bodies of the commands, bound to the rows of the command table.
//
// Each command group lives in its own file (src/commands/<group>_commands.cpp)
// and defines one registration function that binds its bodies:
//
//   void register_project_commands(CommandRegistry& registry) {
//     registry.add("list_projects", bind_command(list_projects, param::state));
//     ...
//   }
//
// The function is listed once in command_groups.def. What is registered is
// what is built: a row of the table without a body answers "Command {} not
// found". README.md in this folder has the steps.
//
// Thread-safety: the registry is filled once, on first use, and only read
// afterwards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_binding.h"
#include "commands/command_table.h"

namespace quarnelle {

class CommandRegistry {
 public:
  CommandRegistry();

  // Binds the body of the command `name`. A name outside the table, or one
  // bound twice, is a programming error: it is recorded in problems() (the
  // table test fails on it) and the call is ignored.
  void add(std::string_view name, CommandHandler handler);
  // The same, keeping what the command takes and answers for signature_at.
  void add(std::string_view name, BoundCommand bound);

  // The body at table position `position`, or null while none is bound.
  const CommandHandler* body_at(std::size_t position) const;
  // What the body at `position` takes and answers, or null when it was bound
  // without a signature (or not at all).
  const CommandSignature* signature_at(std::size_t position) const;

  // Registration mistakes, for the table test.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<CommandHandler> bodies_;
  std::vector<std::optional<CommandSignature>> signatures_;
  std::vector<std::string> problems_;
};

// Calls every group's registration function (command_groups.def).
void register_command_groups(CommandRegistry& registry);

// The registry of the process, filled by register_command_groups on first use.
const CommandRegistry& command_registry();

// True when `name` is a row of the command table with a body in the process's
// registry: dispatch_command runs it instead of answering "Command {} not
// found". For callers that hand the call on before it is dispatched.
bool command_is_registered(std::string_view name);

}  // namespace quarnelle
