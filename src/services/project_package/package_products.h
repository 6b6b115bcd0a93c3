#pragma once
// The products of a package made ready before anything is written, the
// capped warning list of an import, and the product library check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "services/products/point_input.h"
#include "services/products/product_input.h"
#include "services/project_package/package_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// At most 30 texts are kept; the rest are counted and summed up in one line.
class ImportWarnings {
 public:
  static constexpr std::size_t kKept = 30;
  void push(std::string text);
  // The kept texts, then "另有 {} 条类似提示未逐条列出" when some were dropped.
  std::vector<std::string> finish() const;

 private:
  std::vector<std::string> kept_;
  std::size_t overflow_ = 0;
};

struct PreparedProduct {
  ProductInput input;
  // (the point's id in the package, its cleaned input), in package order.
  std::vector<std::pair<std::int64_t, ProductPointInput>> points;
  std::int64_t package_id = 0;
};

// More than 1000 products, a product or selling point id given twice, an
// invalid product or point, more than 100 points for one product: the
// InvalidInput refusal. Unknown risk levels and point kinds become "normal"
// and "feature" with a warning.
Result<std::vector<PreparedProduct>> prepare_package_products(const ProjectPackage& package,
                                                              ImportWarnings& warnings);

// InvalidInput when the live products and `adding` together would pass 1000.
Status check_product_library_room(database::Connection& connection, std::size_t adding);

}  // namespace quarnelle
