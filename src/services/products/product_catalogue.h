#pragma once
// The product catalogue: at most 1000 live products, each with its selling
// points (selling_points.h). Rows are soft-deleted; a product is live while
// `deleted_at` is NULL.
//
// Locks: an operation given a `database::Connection&` runs under the database
// lock its caller holds; one given the state or the database takes the lock
// itself, statement by statement, and must not be called while it is held.
// Writers whose checks read before they write (create, the point adds, the
// imports) hold `product_write_lock` from the first check to the last write,
// always before the database lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "services/products/product_input.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ProductDetail {
  Product product;
  // Live points, enabled and disabled, by order_index then id.
  std::vector<ProductPoint> points;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductDetail, field("product", &R::product), field("points", &R::points));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ProductDetail& detail);

// NotFound "商品 '{}' 不存在".
AppError product_not_found(std::int64_t product_id);

Result<bool> product_exists(database::Connection& connection, std::int64_t product_id);
Result<std::int64_t> count_products(database::Database& db);
// "商品库已有 {} 个商品，再添加 {} 个将超过上限 {}" when the live count plus
// `adding` exceeds 1000.
Status ensure_product_capacity(database::Database& db, std::size_t adding);

// Inserts a checked input (absent texts empty, absent risk level "normal",
// lists as compact JSON); answers the new id.
Result<std::int64_t> insert_product(database::Connection& connection, const ProductInput& input);
// Writes the name always and every other field only where given; true when a
// live row changed.
Result<bool> update_product_row(database::Connection& connection, std::int64_t product_id, const ProductInput& input);

Result<ProductDetail> get_product_detail(AppState& state, std::int64_t product_id);
// Live products, most recently updated first; a search that is not blank keeps
// names, brands and categories containing it (LIKE, its wildcards escaped).
Result<std::vector<Product>> query_products(database::Database& db, const std::optional<std::string>& search);

// The commands' services.
Result<std::int64_t> create_product(AppState& state, const ProductInput& input);
Status update_product(database::Database& db, std::int64_t product_id, const ProductInput& input);
// Soft-deletes the product and its live points in one transaction.
Status delete_product(database::Database& db, std::int64_t product_id);

}  // namespace quarnelle
