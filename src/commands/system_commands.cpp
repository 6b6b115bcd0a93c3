// System and settings commands: the greeting, facts about the running system
// and the key-value settings of the app_config table.

#include <string>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "commands/command_registry.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

struct SystemInfo {
  std::string os;
  std::string arch;
  std::string app_version;
  std::string data_dir;
};

void to_json(nlohmann::ordered_json& json, const SystemInfo& info) {
  json = {{"os", info.os}, {"arch", info.arch}, {"app_version", info.app_version}, {"data_dir", info.data_dir}};
}

std::expected<std::string, CommandError> greet(const std::string& name) {
  // Its own error record: the message carries no "参数无效: " prefix.
  if (name.empty()) return std::unexpected(CommandError{"INVALID_INPUT", "名称不能为空", std::nullopt});
  return fmt::format("Hello, {}! 欢迎使用 Quarnelle 创作工作台！", name);
}

SystemInfo get_system_info(AppHandle& handle) {
  const std::string data_dir = handle.data_dir().native();
  return SystemInfo{
      .os = "linux",
      .arch = "x86_64",
      .app_version = QUARNELLE_VERSION,
      .data_dir = data_dir.empty() ? std::string("unknown") : to_valid_utf8(data_dir),
  };
}

}  // namespace

void register_system_commands(CommandRegistry& registry) {
  registry.add("greet", bind_command(greet, param::arg<std::string>("name")));
  registry.add("get_system_info", bind_command(get_system_info, param::handle));
}

}  // namespace quarnelle
