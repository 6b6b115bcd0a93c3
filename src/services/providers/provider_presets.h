#pragma once
// The preset catalogue as the provider page lists it.
//
// Thread-safety: pure.

#include <nlohmann/json.hpp>

namespace quarnelle {

// The front end's presets in catalogue order, each as the preset kit writes it.
nlohmann::ordered_json list_provider_presets();

}  // namespace quarnelle
