#pragma once
// What the desktop shell uses of the updater. Until the updater kit is built
// these answer as an updater that was never initialised: an idle snapshot, and
// a download that cannot start.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace quarnelle::gui {

nlohmann::ordered_json current_update_snapshot();
std::expected<nlohmann::ordered_json, std::string> start_update_download();

}  // namespace quarnelle::gui
