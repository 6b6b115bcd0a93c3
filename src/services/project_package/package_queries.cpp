#include "services/project_package/package_queries.h"

#include "database/query_by_id.h"

namespace quarnelle {

Result<std::vector<FilmVariant>> load_project_film_variants(database::Connection& connection,
                                                            std::int64_t project_id) {
  return database::load_rows_by_id(connection, kFilmVariantColumns,
                                   "FROM film_variant WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC",
                                   project_id, map_film_variant_row);
}

Result<std::vector<ComplianceIgnore>> load_compliance_ignores(database::Connection& connection,
                                                              std::int64_t project_id) {
  return database::load_rows_by_id(
      connection, kComplianceIgnoreColumns,
      "FROM compliance_ignore WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", project_id,
      map_compliance_ignore_row);
}

}  // namespace quarnelle
