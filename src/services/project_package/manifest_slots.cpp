#include "services/project_package/manifest_slots.h"

namespace quarnelle::manifest_detail {

std::string type_error(const ordered_json& found, std::string_view expected) {
  return strict_json_detail::type_error(found, expected, nullptr).text;
}
std::string container_type_error(bool object, std::string_view expected) {
  return type_error(object ? ordered_json::object() : ordered_json::array(), expected);
}

std::unique_ptr<Container> SkipSlot::open(bool, std::string&) { return std::make_unique<SkipContainer>(); }

std::unique_ptr<Container> JsonSlot::open(bool object, std::string&) {
  target_ = object ? ordered_json::object() : ordered_json::array();
  return std::make_unique<JsonContainer>(target_);
}

std::string replay(const ordered_json& value, Slot& slot) {
  if (!value.is_object() && !value.is_array()) return slot.scalar(value);
  std::string error;
  auto container = slot.open(value.is_object(), error);
  if (!container) return error;
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      Slot* member_slot = container->key(name, error);
      if (!member_slot) return error;
      if (error = replay(member, *member_slot); !error.empty()) return error;
    }
  } else {
    for (const ordered_json& item : value) {
      Slot* item_slot = container->element(error);
      if (!item_slot) return error;
      if (error = replay(item, *item_slot); !error.empty()) return error;
    }
  }
  return container->close();
}

// The shot list: held as plain JSON first, read as shots when it closes.
}  // namespace quarnelle::manifest_detail
