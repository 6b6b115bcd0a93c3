#include "services/providers/provider_presets.h"

#include "brenlow/preset/provider_preset.h"

namespace quarnelle {

nlohmann::ordered_json list_provider_presets() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& preset : brenlow::presets_for_front_end()) out.push_back(brenlow::serialize_provider_preset(preset));
  return out;
}

}  // namespace quarnelle
