/*
 * Registers the shell's default plugins and holds the helpers their handlers share for reading
 * arguments, wording the error for a bad one, and placing a store file.
 */
#include "ferrowick/shell/plugins.h"

#include <fmt/format.h>

namespace ferrowick::shell {

void register_default_plugins(Shell& shell) {
  register_core_plugins(shell);
  register_window_plugin(shell);
  register_opener_plugin(shell);
  register_store_plugin(shell);
  register_log_plugin(shell);
  register_process_plugin(shell);
  register_dialog_plugin(shell);
}

std::optional<std::string> string_arg(const nlohmann::ordered_json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integer_arg(const nlohmann::ordered_json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  // Only JSON integers pass: 3 is accepted, while 3.0 and "3" give nullopt.
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string missing_arg_text(std::string_view command, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`", key, command);
}

std::optional<std::filesystem::path> store_file_path(const std::filesystem::path& data_dir,
                                                     std::string_view name) {
  const std::filesystem::path relative(name);
  // An absolute name must be refused, since joining it with operator/ would drop data_dir
  // altogether.
  if (name.empty() || relative.is_absolute()) return std::nullopt;
  // Compares whole path components, so "a..b.json" is accepted while "a/../b.json" is refused.
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  return data_dir / relative;
}

}  // namespace ferrowick::shell
