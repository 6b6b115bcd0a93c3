#include "services/products/product_queries.h"

#include "database/query_by_id.h"

namespace quarnelle {

Result<std::optional<Product>> load_product_row(database::Connection& connection, std::int64_t product_id) {
  return database::load_row_by_id(connection, kProductColumns, "FROM product WHERE id = ?1 AND deleted_at IS NULL",
                                  product_id, map_product_row);
}

Result<std::optional<ProductPoint>> load_product_point(database::Connection& connection, std::int64_t point_id) {
  return database::load_row_by_id(connection, kProductPointColumns,
                                  "FROM product_point WHERE id = ?1 AND deleted_at IS NULL", point_id,
                                  map_product_point_row);
}

Result<std::vector<ProductPoint>> load_product_points(database::Connection& connection, std::int64_t product_id) {
  return database::load_rows_by_id(
      connection, kProductPointColumns,
      "FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC", product_id,
      map_product_point_row);
}

}  // namespace quarnelle
