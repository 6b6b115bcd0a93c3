#pragma once
// The catalogue's INSERT statements, prepared once on a connection whose lock
// the caller holds, for writers that add many products and points in one
// transaction (the list import, package import). Single inserts go through
// insert_product / insert_product_point, which use it for one row.

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "database/connection.h"
#include "database/live_column.h"
#include "database/statement.h"
#include "services/products/point_input.h"
#include "services/products/product_input.h"
#include "shared/app_error.h"

namespace quarnelle {

class CatalogueInserter {
 public:
  explicit CatalogueInserter(database::Connection& connection) : connection_(&connection) {}

  // The columns of the fields the input gives (lists as compact JSON); an
  // absent one takes its column's default (texts empty, risk level "normal",
  // lists "[]").
  Result<std::int64_t> product(const ProductInput& input);
  // order_index the given one or appended after the product's last live
  // point; evidence empty, kind "feature" and enabled true when not given
  // (the columns' defaults).
  Result<std::int64_t> point(std::int64_t product_id, const ProductPointInput& input);

 private:
  // The INSERT of the last set of given fields: rows of one import give the
  // same fields, so it is prepared again only when they change.
  struct CachedInsert {
    std::optional<database::Statement> statement;
    std::uint64_t given = 0;
  };
  template <class R>
  Status prepare_insert(CachedInsert& slot, database::SqlName table, std::initializer_list<database::SqlName> leading,
                        const R& record);

  database::Connection* connection_;
  CachedInsert product_;
  CachedInsert point_;
  std::optional<database::Statement> next_order_index_;
};

}  // namespace quarnelle
