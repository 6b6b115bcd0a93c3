#include "database/query_by_id.h"

#include "database/row_reader.h"

namespace quarnelle::database {

Result<std::int64_t> order_index_or_next(Connection& connection, std::string_view table, std::int64_t project_id,
                                         std::optional<std::int64_t> given) {
  if (given) return *given;
  QN_TRY(auto next, connection.prepare(fmt::format("SELECT COALESCE(MAX(order_index), -1) + 1 FROM {} "
                                                   "WHERE project_id = ?1 AND deleted_at IS NULL",
                                                   table)));
  QN_CHECK(next.bind(1, project_id));
  QN_CHECK(next.step());
  return single_column<std::int64_t>(next.row());
}

}  // namespace quarnelle::database
