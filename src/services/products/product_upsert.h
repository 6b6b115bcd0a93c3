#pragma once
// One call that creates a product or updates one, with its selling points:
// the AI clients' way to keep a product (the RPC tool upsert_product). A point
// without an id that says what a live point of the product already says (the
// same point_dedupe_key) updates that point instead of adding a twin; every
// write happens in one transaction, after every check has passed.
//
// Locks: takes `product_write_lock` for the whole call, then the database lock
// statement by statement (see product_catalogue.h).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/state.h"
#include "services/products/point_input.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_input.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ProductUpsertPoint {
  std::optional<std::int64_t> id;  // a live point of the product to update
  ProductPointInput input;
};

struct ProductUpsert {
  std::optional<std::int64_t> product_id;  // none: a new product
  ProductInput product;
  bool has_name = false;  // an update without a name keeps the stored one
  std::vector<ProductUpsertPoint> points;
};

// The product as stored afterwards. Refused, with nothing written:
//   an unknown product              NotFound "商品 '{}' 不存在"
//   the product's own checks        validate_product_input's messages
//   a new product past 1000         ensure_product_capacity's message
//   a point's own checks            validate_point_input's messages
//   points[i] naming a point that is not the product's, two points of the
//   request saying the same or naming the same point, a changed point saying
//   what a point left alone says, more than 100 points in all
//                                   InvalidInput with the position and the text
// The caller refuses a new product without a name before this.
Result<ProductDetail> upsert_product(AppState& state, const ProductUpsert& request);

}  // namespace quarnelle
