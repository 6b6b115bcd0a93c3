/*
 * Hands the preset kit's front-end list to the caller unchanged.
 */
#include "services/providers/provider_presets.h"

namespace quarnelle {

std::vector<brenlow::ProviderPreset> list_provider_presets() { return brenlow::presets_for_front_end(); }

}  // namespace quarnelle
