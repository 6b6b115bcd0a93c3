#pragma once
// The works bound to products, for the checks and lists that keep a caller
// bound to some works to the products of those works.
//
// Thread-safety: each function takes the database lock for its own query.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The product of a live selling point; none when the point is missing or
// deleted.
Result<std::optional<std::int64_t>> live_point_product(database::Database& db, std::int64_t point_id);

// The live works bound to a live product, by id; none when the product is
// missing or deleted (a product no work binds answers an empty list).
Result<std::optional<std::vector<std::int64_t>>> live_product_works(database::Database& db, std::int64_t product_id);

// Every live product a live work binds, with the works that bind it by id.
Result<std::map<std::int64_t, std::vector<std::int64_t>>> live_product_bindings(database::Database& db);

// The products query_products finds for `search` that a live work binds for
// which `work_allowed` answers true, in the same order.
Result<std::vector<Product>> query_products_bound_to(database::Database& db, const std::optional<std::string>& search,
                                                     const std::function<bool(std::int64_t)>& work_allowed);

}  // namespace quarnelle
