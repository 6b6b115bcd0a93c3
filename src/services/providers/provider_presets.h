#pragma once
// The preset catalogue as the provider page lists it.
//
// Thread-safety: pure.

#include <vector>

#include "brenlow/preset/provider_preset.h"

namespace quarnelle {

// The front end's presets in catalogue order, each written as the preset kit
// writes it.
std::vector<brenlow::ProviderPreset> list_provider_presets();

}  // namespace quarnelle
