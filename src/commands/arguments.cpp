#include "commands/arguments.h"

namespace quarnelle {

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

const nlohmann::ordered_json* lookup_argument_value(const nlohmann::ordered_json& args, std::string_view key) {
  return find_json_member(args, key);
}

}  // namespace quarnelle
