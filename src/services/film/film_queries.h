#pragma once
// Loaders of film tasks and film variants over a connection the caller has
// locked (or owns alone, as the set-up does before the state exists).

#include <cstdint>
#include <optional>
#include <vector>

#include "database/connection.h"
#include "services/film/film_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live variant with that id, or none.
Result<std::optional<FilmVariant>> load_film_variant(database::Connection& connection, std::int64_t variant_id);

// The film_task row with that id, or none.
Result<std::optional<FilmTask>> load_film_task(database::Connection& connection, std::int64_t task_id);

// Every film task of the chapter, variants included, newest first.
Result<std::vector<FilmTask>> list_chapter_film_tasks(database::Connection& connection, std::int64_t chapter_id);

}  // namespace quarnelle
