#pragma once
// Loaders of the product catalogue, on a connection whose lock the caller
// holds. Live rows only.

#include <cstdint>
#include <optional>
#include <vector>

#include "database/connection.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live product with the id, or none; callers word their own NotFound.
Result<std::optional<Product>> load_product_row(database::Connection& connection, std::int64_t product_id);

// The live selling point with the id, or none.
Result<std::optional<ProductPoint>> load_product_point(database::Connection& connection, std::int64_t point_id);
// The product's live selling points by order_index, then id (the product
// itself is not looked at).
Result<std::vector<ProductPoint>> load_product_points(database::Connection& connection, std::int64_t product_id);

}  // namespace quarnelle
