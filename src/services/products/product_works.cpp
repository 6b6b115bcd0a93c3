#include "services/products/product_works.h"

#include <algorithm>

#include "database/query_by_id.h"
#include "database/row_reader.h"
#include "services/products/product_catalogue.h"

namespace quarnelle {

Result<std::optional<std::int64_t>> live_point_product(database::Database& db, std::int64_t point_id) {
  return db.with_lock([&](database::Connection& c) {
    return database::load_row_by_id(
        c, "product_id", "FROM product_point WHERE id = ?1 AND deleted_at IS NULL", point_id,
        [](const database::Row& row) { return database::single_column<std::int64_t>(row); });
  });
}

Result<std::optional<std::vector<std::int64_t>>> live_product_works(database::Database& db, std::int64_t product_id) {
  return db.with_lock([&](database::Connection& c) -> Result<std::optional<std::vector<std::int64_t>>> {
    QN_TRY(auto live, database::load_row_by_id(
                          c, "id", "FROM product WHERE id = ?1 AND deleted_at IS NULL", product_id,
                          [](const database::Row& row) { return database::single_column<std::int64_t>(row); }));
    if (!live) return std::optional<std::vector<std::int64_t>>{};
    QN_TRY(auto works, database::load_rows_by_id(
                           c, "id", "FROM project WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY id", product_id,
                           [](const database::Row& row) { return database::single_column<std::int64_t>(row); }));
    return std::optional<std::vector<std::int64_t>>{std::move(works)};
  });
}

Result<std::map<std::int64_t, std::vector<std::int64_t>>> live_product_bindings(database::Database& db) {
  return db.with_lock([](database::Connection& c) -> Result<std::map<std::int64_t, std::vector<std::int64_t>>> {
    QN_TRY(auto statement, c.prepare("SELECT pr.id, p.id FROM project p JOIN product pr ON pr.id = p.product_id "
                                     "WHERE p.deleted_at IS NULL AND pr.deleted_at IS NULL ORDER BY p.id"));
    std::map<std::int64_t, std::vector<std::int64_t>> bindings;
    while (true) {
      QN_TRY(bool row, statement.step());
      if (!row) break;
      std::int64_t product = 0;
      std::int64_t work = 0;
      QN_CHECK(database::RowReader(statement).read(product, work));
      bindings[product].push_back(work);
    }
    return bindings;
  });
}

Result<std::vector<Product>> query_products_bound_to(database::Database& db, const std::optional<std::string>& search,
                                                     const std::function<bool(std::int64_t)>& work_allowed) {
  QN_TRY(std::vector<Product> products, query_products(db, search));
  QN_TRY(const auto bindings, live_product_bindings(db));
  std::erase_if(products, [&](const Product& product) {
    const auto bound = bindings.find(product.id);
    return bound == bindings.end() || std::ranges::none_of(bound->second, work_allowed);
  });
  return products;
}

}  // namespace quarnelle
