// The import: the confirmed drafts, checked again, stored with their points
// in one transaction under the product write lock and the catalogue's limit.
#include "services/products/product_csv.h"

#include <fmt/format.h>

#include "database/transaction.h"
#include "services/products/catalogue_inserter.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_csv_detail.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using product_csv_detail::invalid;
using product_csv_detail::kMaxDraftsPerImport;

}  // namespace

Result<std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>> insert_products_with_points(
    database::Database& db, const std::vector<CheckedProductDraft>& products) {
  using Inserted = std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>;
  return db.with_lock([&](database::Connection& c) -> Result<Inserted> {
    QN_TRY(auto tx, database::Transaction::begin(c));
    Inserted inserted;
    inserted.reserve(products.size());
    CatalogueInserter inserter(c);
    for (const auto& product : products) {
      QN_TRY(std::int64_t product_id, inserter.product(product.product));
      std::vector<std::int64_t> point_ids;
      for (const auto& point : product.points) {
        QN_TRY(std::int64_t point_id, inserter.point(product_id, point));
        point_ids.push_back(point_id);
      }
      inserted.emplace_back(product_id, std::move(point_ids));
    }
    QN_CHECK(tx.commit());
    return inserted;
  });
}

Result<ProductImportResult> import_products(AppState& state, const std::vector<ProductDraft>& drafts) {
  if (drafts.empty()) return fail(invalid("没有可导入的商品"));
  if (drafts.size() > kMaxDraftsPerImport) {
    return fail(invalid(fmt::format("一次最多导入 {} 个商品，当前 {} 个", kMaxDraftsPerImport, drafts.size())));
  }
  auto writers = lock_product_writes(state);
  QN_CHECK(ensure_product_capacity(state.db, drafts.size()));
  std::vector<CheckedProductDraft> checked;
  checked.reserve(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    auto draft = draft_to_product_input(drafts[i]);
    if (!draft) {
      return fail(prefix_invalid_input(
          fmt::format("第 {} 个商品「{}」", i + 1, trim_unicode_whitespace(drafts[i].name)), std::move(draft).error()));
    }
    checked.push_back(std::move(*draft));
  }
  QN_TRY(auto inserted, insert_products_with_points(state.db, checked));
  ProductImportResult result;
  result.products = static_cast<std::int64_t>(inserted.size());
  for (const auto& [product_id, point_ids] : inserted) {
    result.points += static_cast<std::int64_t>(point_ids.size());
    result.product_ids.push_back(product_id);
  }
  return result;
}

}  // namespace quarnelle
