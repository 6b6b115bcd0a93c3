#pragma once
// The catalogue's INSERT statements, prepared once on a connection whose lock
// the caller holds, for writers that add many products and points in one
// transaction (the list import, package import). Single inserts go through
// insert_product / insert_product_point, which use it for one row.

#include <cstdint>
#include <optional>

#include "database/connection.h"
#include "database/statement.h"
#include "services/products/point_input.h"
#include "services/products/product_input.h"
#include "shared/app_error.h"

namespace quarnelle {

class CatalogueInserter {
 public:
  explicit CatalogueInserter(database::Connection& connection) : connection_(&connection) {}

  // Absent texts empty, absent risk level "normal", lists as compact JSON.
  Result<std::int64_t> product(const ProductInput& input);
  // order_index the given one or appended after the product's last live
  // point; evidence empty, kind "feature" and enabled true when not given.
  Result<std::int64_t> point(std::int64_t product_id, const ProductPointInput& input);

 private:
  database::Connection* connection_;
  std::optional<database::Statement> product_;
  std::optional<database::Statement> point_;
  std::optional<database::Statement> next_order_index_;
};

// Compact JSON of a list column; none for an absent list. A text that is not
// valid UTF-8 fails as a Json error.
template <class T>
Result<std::optional<std::string>> compact_list_json(const std::optional<std::vector<T>>& items);

}  // namespace quarnelle
