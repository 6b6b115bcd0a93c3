#pragma once
// Column updates of a character card that belong to speech synthesis. Each
// runs one UPDATE of a live card under the database lock and answers whether a
// row changed. No voice is checked against a catalogue here.

#include <cstdint>
#include <string_view>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

Result<bool> update_character_voice_id(AppState& state, std::int64_t character_id, std::string_view voice_id);
Result<bool> update_character_voice_style(AppState& state, std::int64_t character_id, std::string_view voice_style);

}  // namespace quarnelle
