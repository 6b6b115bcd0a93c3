#include "commands/command_registry.h"

#include <fmt/format.h>

#include "shared/logging.h"

namespace quarnelle {

CommandRegistry::CommandRegistry() : bodies_(command_table().size()), signatures_(command_table().size()) {}

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
  auto position = find_command_position(name);
  std::string problem;
  if (!position) {
    problem = fmt::format("command {} is not in the command table", name);
  } else if (bodies_[*position]) {
    problem = fmt::format("command {} is registered twice", name);
  } else if (!handler) {
    problem = fmt::format("command {} is registered without a body", name);
  }
  if (!problem.empty()) {
    module_logger("quarnelle_lib::commands")->error("{}", problem);
    problems_.push_back(std::move(problem));
    return;
  }
  bodies_[*position] = std::move(handler);
}

void CommandRegistry::add(std::string_view name, BoundCommand bound) {
  auto position = find_command_position(name);
  const bool free_row = position && !bodies_[*position] && bound.handler;
  add(name, std::move(bound.handler));
  if (free_row) signatures_[*position] = std::move(bound.signature);
}

const CommandSignature* CommandRegistry::signature_at(std::size_t position) const {
  if (position >= signatures_.size() || !signatures_[position]) return nullptr;
  return &*signatures_[position];
}

const CommandHandler* CommandRegistry::body_at(std::size_t position) const {
  if (position >= bodies_.size() || !bodies_[position]) return nullptr;
  return &bodies_[position];
}

const CommandRegistry& command_registry() {
  static const CommandRegistry registry = [] {
    CommandRegistry filled;
    register_command_groups(filled);
    return filled;
  }();
  return registry;
}

bool command_is_registered(std::string_view name) {
  const auto position = find_command_position(name);
  return position && command_registry().body_at(*position) != nullptr;
}

}  // namespace quarnelle
