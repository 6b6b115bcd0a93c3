#pragma once
// The selling points of a product: at most 100 live points (enabled and
// disabled alike), ordered by order_index then id, compared by their
// duplicate key. Lock rules as in product_catalogue.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "services/products/point_input.h"
#include "services/products/point_texts.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct BatchAddPointsResult {
  std::vector<std::int64_t> added;
  std::vector<SkippedLine> skipped;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BatchAddPointsResult, field("added", &R::added), field("skipped", &R::skipped));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const BatchAddPointsResult& result);

// A batch paste above 2 MiB is refused before any work.
inline constexpr std::size_t kMaxPastedPointBytes = 2 * 1024 * 1024;

// Inserts without checking the product (callers do); order_index the given
// one or appended after the last live point, kind "feature" and enabled true
// when not given.
Result<std::int64_t> insert_product_point(database::Connection& connection, std::int64_t product_id,
                                          const ProductPointInput& input);
// The text always, every other field only where given; true when a live row changed.
Result<bool> update_product_point_row(database::Connection& connection, std::int64_t point_id,
                                      const ProductPointInput& input);

// The commands' services.
Result<std::int64_t> add_product_point(AppState& state, std::int64_t product_id, const ProductPointInput& input);
Status update_product_point(AppState& state, std::int64_t point_id, const ProductPointInput& input);
Status delete_product_point(database::Database& db, std::int64_t point_id);
// Numbers `ids` first, in their order, then the live points they left out.
Status reorder_product_points(AppState& state, std::int64_t product_id, const std::vector<std::int64_t>& ids);
// One point per pasted line; lines the product already has are skipped with
// line 0. All or nothing.
Result<BatchAddPointsResult> batch_add_product_points(AppState& state, std::int64_t product_id,
                                                      const std::string& text);

}  // namespace quarnelle
