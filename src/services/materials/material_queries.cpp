/*
 * Reads material rows with SQL built from the shared column list, so the row mappers and the
 * SELECT stay in step. Lookup by id and listing hide soft-deleted rows; lookup by path also
 * considers them and reports which sort it found. Values from callers are bound as parameters, and
 * only fixed fragments are joined into the statement text.
 */
#include "services/materials/material_queries.h"

#include <fmt/format.h>

#include "database/query_by_id.h"
#include "database/statement.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::optional<MaterialLibraryItem>> load_material_row(database::Connection& connection,
                                                             std::int64_t material_id) {
  return database::load_row_by_id(connection, kMaterialColumns,
                                  "FROM material_library WHERE id = ?1 AND deleted_at IS NULL", material_id,
                                  map_material_row);
}

Result<std::vector<MaterialLibraryItem>> query_materials(database::Connection& connection,
                                                         const std::optional<std::string>& search,
                                                         const MaterialScope& scope) {
  // The statement's text is fixed by the scope's kind and whether a search is
  // given; the product id and the search text are bound.
  std::string sql = fmt::format("SELECT {} FROM material_library WHERE deleted_at IS NULL", kMaterialColumns);
  // Set together with the "?" it stands for, so that the binding below matches the placeholders.
  bool binds_product = false;
  switch (scope.kind) {
    case MaterialScope::Kind::All: break;
    case MaterialScope::Kind::General: sql += " AND product_id IS NULL"; break;
    case MaterialScope::Kind::Product:
      sql += " AND product_id = ?";
      binds_product = true;
      break;
    case MaterialScope::Kind::ProductOrGeneral:
      // The parentheses are needed because AND binds tighter than OR; without them deleted rows of
      // the product would be listed.
      sql += " AND (product_id IS NULL OR product_id = ?)";
      binds_product = true;
      break;
  }
  // A missing search and a blank one both end as an empty view, which adds no filter.
  const std::string_view trimmed = search ? trim_unicode_whitespace(*search) : std::string_view();
  if (!trimmed.empty()) sql += " AND (title LIKE ? OR description LIKE ? OR keywords LIKE ? OR tags LIKE ?)";
  sql += " ORDER BY id DESC";

  QN_TRY(database::Statement statement, connection.prepare(sql));
  // Plain "?" placeholders are numbered from left to right, so the product id must be bound first.
  // With a product the pattern takes 2 to 5, without one 1 to 4.
  int index = 0;
  if (binds_product) QN_CHECK(statement.bind(++index, scope.product_id));
  if (!trimmed.empty()) {
    const std::string pattern = fmt::format("%{}%", trimmed);
    for (int i = 0; i < 4; ++i) QN_CHECK(statement.bind(++index, pattern));
  }
  return database::collect_rows(statement, map_material_row);
}

Result<std::optional<MaterialRowByPath>> find_material_by_path(database::Connection& connection,
                                                               std::string_view path) {
  std::string wanted(path);
  for (char& c : wanted) {
    if (c == '\\') c = '/';
  }
  // The deleted test is 0 for live rows and 1 for deleted ones, so sorting by it puts a live row
  // first. It is also selected last, after the item's columns.
  QN_TRY(database::Statement statement,
         connection.prepare(fmt::format("SELECT {}, deleted_at IS NOT NULL FROM material_library "
                                        "WHERE replace(file_path, '\\', '/') = ?1 "
                                        "ORDER BY (deleted_at IS NOT NULL), id DESC LIMIT 1",
                                        kMaterialColumns)));
  QN_CHECK(statement.bind(1, wanted));
  return database::first_row(statement, [](const database::Row& row) -> Result<MaterialRowByPath> {
    database::RowReader columns(row);
    // The reader advances column by column, so the item must be read before the flag.
    QN_TRY(MaterialLibraryItem item, database::read_record_columns<MaterialLibraryItem>(columns));
    QN_TRY(bool deleted, columns.next<bool>());
    return MaterialRowByPath{std::move(item), deleted};
  });
}

}  // namespace quarnelle
