// System and settings commands: the greeting, facts about the running system
// and the key-value settings of the app_config table.

#include <string>

#include "commands/command_registry.h"
#include "database/settings_store.h"
#include "services/system/config_entries.h"
#include "services/system/greeting.h"
#include "services/system/system_info.h"

namespace quarnelle {

void register_system_commands(CommandRegistry& registry) {
  using param::arg;
  using param::db;
  registry.add("greet", bind_command(greet, arg<std::string>("name")));
  registry.add("get_system_info", bind_command(get_system_info, param::data_dir));
  registry.add("get_all_config", bind_command(list_app_config, db));
  registry.add("get_config", bind_command(get_config, db, arg<std::string>("key")));
  registry.add("set_config", bind_command(set_config, db, arg<std::string>("key"), arg<std::string>("value")));
  registry.add("delete_config", bind_command(delete_config, db, arg<std::string>("key")));
}

}  // namespace quarnelle
