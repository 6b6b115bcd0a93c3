#pragma once
// The shape most record loaders share: one SELECT with one bound id, on a
// connection whose lock the caller holds.
//
//   Result<std::optional<Chapter>> load_chapter_row(database::Connection& c, std::int64_t id) {
//     return database::load_row_by_id(c, kChapterColumns, "FROM chapter WHERE id = ?1 AND deleted_at IS NULL",
//                                     id, map_chapter_row);
//   }
//
// `columns` and `rest` are the loader's own text, never outside input.
//
// Thread-safety: as the connection (under the lock of `Database`).

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "database/connection.h"
#include "database/readable_rows.h"
#include "database/statement.h"
#include "shared/app_error.h"

namespace quarnelle::database {

// SELECT <columns> <rest> with ?1 bound to `id`, every row mapped; the first
// failing row fails the whole query.
template <class Mapper>
auto load_rows_by_id(Connection& connection, std::string_view columns, std::string_view rest, std::int64_t id,
                     Mapper mapper)
    -> Result<std::vector<typename std::invoke_result_t<Mapper, const Row&>::value_type>> {
  QN_TRY(auto statement, connection.prepare(fmt::format("SELECT {} {}", columns, rest)));
  QN_CHECK(statement.bind(1, id));
  return collect_rows(statement, mapper);
}

// The same for a list a person reads: a row that cannot be read is left out
// and logged as a row of `table` (readable_rows.h).
template <class Mapper>
auto load_readable_rows_by_id(Connection& connection, std::string_view table, std::string_view columns,
                              std::string_view rest, std::int64_t id, Mapper mapper)
    -> Result<std::vector<typename std::invoke_result_t<Mapper, const Row&>::value_type>> {
  QN_TRY(auto statement, connection.prepare(fmt::format("SELECT {} {}", columns, rest)));
  QN_CHECK(statement.bind(1, id));
  return collect_readable_rows(statement, table, mapper);
}

// SELECT <columns> <rest> with ?1 bound to `id`, the first row mapped; none
// without a row.
template <class Mapper>
auto load_row_by_id(Connection& connection, std::string_view columns, std::string_view rest, std::int64_t id,
                    Mapper mapper)
    -> Result<std::optional<typename std::invoke_result_t<Mapper, const Row&>::value_type>> {
  QN_TRY(auto statement, connection.prepare(fmt::format("SELECT {} {}", columns, rest)));
  QN_CHECK(statement.bind(1, id));
  return first_row(statement, mapper);
}

// `given`, or the place after the last live row of the work in `table`
// (COALESCE(MAX(order_index), -1) + 1 over project_id = `project_id` and
// deleted_at IS NULL). `table` is a table name of the caller's, never outside
// input.
Result<std::int64_t> order_index_or_next(Connection& connection, std::string_view table, std::int64_t project_id,
                                         std::optional<std::int64_t> given);

}  // namespace quarnelle::database
