/*
 * Loads one work's film variants that are not marked deleted; kFilmVariantColumns and
 * map_film_variant_row must agree, since the mapper reads the columns that list selects.
 */
#include "services/project_package/package_queries.h"

#include "database/query_by_id.h"

namespace quarnelle {

Result<std::vector<FilmVariant>> load_project_film_variants(database::Connection& connection,
                                                            std::int64_t project_id) {
  return database::load_rows_by_id(connection, kFilmVariantColumns,
                                   "FROM film_variant WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC",
                                   project_id, map_film_variant_row);
}

}  // namespace quarnelle
