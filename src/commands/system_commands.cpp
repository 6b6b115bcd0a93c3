// System and settings commands: the greeting, facts about the running system
// and the key-value settings of the app_config table.

#include <string>

#include <fmt/format.h>

#include "core/app_handle.h"
#include "core/state.h"
#include "commands/command_registry.h"
#include "database/settings_store.h"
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

Result<std::vector<AppConfig>> get_all_config(AppState& state) { return list_app_config(state.db); }

Result<std::string> get_config(AppState& state, const std::string& key) {
  QN_TRY(auto value, read_app_config(state.db, key));
  if (!value) return fail(AppError::not_found(fmt::format("配置项 '{}' 不存在", key)));
  return std::move(*value);
}

Status set_config(AppState& state, const std::string& key, const std::string& value) {
  // Only the empty key is refused: a blank key is a key like any other.
  if (key.empty()) return fail(AppError::invalid_input("配置键不能为空"));
  return upsert_app_config(state.db, key, value);
}

Status delete_config(AppState& state, const std::string& key) {
  QN_TRY(bool deleted, delete_app_config(state.db, key));
  if (!deleted) return fail(AppError::not_found(fmt::format("配置项 '{}' 不存在", key)));
  return {};
}

}  // namespace

void register_system_commands(CommandRegistry& registry) {
  registry.add("greet", bind_command(greet, param::arg<std::string>("name")));
  registry.add("get_system_info", bind_command(get_system_info, param::handle));
  registry.add("get_all_config", bind_command(get_all_config, param::state));
  registry.add("get_config", bind_command(get_config, param::state, param::arg<std::string>("key")));
  registry.add("set_config", bind_command(set_config, param::state, param::arg<std::string>("key"),
                                          param::arg<std::string>("value")));
  registry.add("delete_config", bind_command(delete_config, param::state, param::arg<std::string>("key")));
}

}  // namespace quarnelle
