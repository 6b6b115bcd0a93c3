#pragma once
// The loader of a work's film variants that the package export needs, on a
// connection whose lock the caller holds. Live rows only, by id.

#include <cstdint>
#include <vector>

#include "database/connection.h"
#include "services/film/film_records.h"
#include "shared/app_error.h"

namespace quarnelle {

Result<std::vector<FilmVariant>> load_project_film_variants(database::Connection& connection,
                                                            std::int64_t project_id);

}  // namespace quarnelle
