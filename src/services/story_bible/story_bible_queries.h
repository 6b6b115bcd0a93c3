#pragma once
// Loaders of a work's story bible: character cards, worldbuilding terms and
// timeline events, on a connection whose lock the caller holds (the services
// in characters.h and worldbuilding_timeline.h take it). Live rows only; the
// work itself is not looked at.

#include <cstdint>
#include <optional>
#include <vector>

#include "database/connection.h"
#include "services/story_bible/character_records.h"
#include "services/story_bible/story_bible_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live card with the id, or none.
Result<std::optional<Character>> load_character(database::Connection& connection, std::int64_t character_id);
// By id.
Result<std::vector<Character>> load_project_characters(database::Connection& connection, std::int64_t project_id);
// By id.
Result<std::vector<Worldbuilding>> load_project_worldbuilding(database::Connection& connection,
                                                              std::int64_t project_id);
// By order_index, then id.
Result<std::vector<Timeline>> load_project_timeline(database::Connection& connection, std::int64_t project_id);

}  // namespace quarnelle
