/*
 * Reads one provider row by id, pairing the column list with the mapper built from the same field
 * table.
 */
#include "services/providers/provider_queries.h"

#include "database/query_by_id.h"

namespace quarnelle {

Result<std::optional<ApiProvider>> load_api_provider(database::Connection& connection, std::int64_t provider_id) {
  return database::load_row_by_id(connection, kApiProviderColumns, "FROM api_provider WHERE id = ?1", provider_id,
                                  map_api_provider_row);
}

}  // namespace quarnelle
