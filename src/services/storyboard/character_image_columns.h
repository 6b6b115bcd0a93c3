#pragma once
// Column updates of a character card that belong to the storyboard side.
// Each runs one UPDATE of a live card under the database lock and answers
// whether a row changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

Result<bool> update_character_image_prompt(AppState& state, std::int64_t character_id, std::string_view prompt);
// None writes NULL.
Result<bool> update_character_ref_image_path(AppState& state, std::int64_t character_id,
                                             const std::optional<std::string>& path);

}  // namespace quarnelle
