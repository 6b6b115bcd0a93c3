/*
 * Answers updater queries with fixed values and keeps no state: the snapshot is built anew for
 * each call, and a download request returns an error unconditionally.
 */
#include "app/gui/updater_hooks.h"

namespace quarnelle::gui {

nlohmann::ordered_json current_update_snapshot() {
  nlohmann::ordered_json idle = nlohmann::ordered_json::object();
  idle["phase"] = "idle";
  idle["version"] = nullptr;
  idle["downloaded"] = 0u;
  idle["total"] = 0u;
  return idle;
}

std::expected<nlohmann::ordered_json, std::string> start_update_download() {
  return std::unexpected(std::string("更新模块没有初始化（setup 里要调 ferrowick::updater::init）"));
}

}  // namespace quarnelle::gui
