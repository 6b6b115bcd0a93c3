#pragma once
// The tray's update item by updater phase: its text (none: the item leaves
// the menu) and whether it can be chosen. Pure; thread-safe.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quarnelle {

struct TrayUpdateItem {
  std::optional<std::string> text;
  bool enabled = false;
  bool operator==(const TrayUpdateItem&) const = default;
};

// nullopt when `snapshot` is not an updater snapshot (no text phase, or byte
// counts that are not unsigned integers).
std::optional<TrayUpdateItem> tray_update_item(const nlohmann::ordered_json& snapshot);

}  // namespace quarnelle
