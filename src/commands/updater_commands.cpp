// Updater commands: the check, the state, the download and its sources, pause,
// cancel and installation. Their failures reach the front end as plain text.

#include "commands/command_registry.h"
#include "services/updater/controls.h"
#include "services/updater/download.h"
#include "services/updater/sources.h"
#include "services/updater/update_check.h"
#include "services/updater/updater_core.h"

namespace quarnelle {

void register_updater_commands(CommandRegistry& registry) {
  using namespace updater;
  registry.add("updater_check", bind_command(check_for_update, param::handle, param::arg<bool>("autoDownload")));
  registry.add("updater_state", bind_command(current_update_snapshot, param::handle));
  registry.add("updater_start", bind_command(updater_start, param::handle));
  registry.add("updater_start_with", bind_command(updater_start_with, param::handle,
                                                  param::arg<std::uint64_t>("sourceIndex"), param::arg<bool>("restart")));
  registry.add("updater_pause", bind_command(pause_update_download, param::handle));
  registry.add("updater_cancel", bind_command(cancel_update_download, param::handle));
  registry.add("updater_sources", bind_command(list_update_sources, param::handle));
  registry.add("updater_probe_sources", bind_command(probe_update_sources, param::handle));
  registry.add("updater_install", bind_command(install_update, param::handle));
}

}  // namespace quarnelle
