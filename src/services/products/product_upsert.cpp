#include "services/products/product_upsert.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "database/statement.h"
#include "database/transaction.h"
#include "services/products/not_found.h"
#include "services/products/product_queries.h"
#include "services/products/selling_points.h"

namespace quarnelle {
namespace {

struct PlannedPoint {
  std::optional<std::int64_t> target;  // the live point it updates; none: a new point
  ProductPointInput input;
  std::string key;
  bool changed = false;  // says something other than the point it updates
};

AppError invalid_points(std::string message) { return AppError::invalid_input(std::move(message)); }

// What each point of the request does, checked against the product's live
// points and against each other.
Result<std::vector<PlannedPoint>> plan_points(const std::vector<ProductUpsertPoint>& points,
                                              const std::vector<ProductPoint>& existing) {
  std::vector<PlannedPoint> plan;
  std::set<std::int64_t> targeted;
  std::size_t new_points = 0;
  for (std::size_t index = 0; index < points.size(); ++index) {
    PlannedPoint entry;
    entry.input = sanitize_point_input(points[index].input);
    QN_CHECK(validate_point_input(entry.input));
    entry.key = point_dedupe_key(entry.input.text);
    if (auto id = points[index].id) {
      auto found = std::find_if(existing.begin(), existing.end(), [&](const ProductPoint& p) { return p.id == *id; });
      if (found == existing.end())
        return fail(invalid_points(fmt::format("points[{}]：卖点 {} 不属于该商品（或已删除）", index, *id)));
      entry.target = *id;
      entry.changed = entry.key != point_dedupe_key(found->text);
    } else {
      auto twin = std::find_if(existing.begin(), existing.end(),
                               [&](const ProductPoint& p) { return point_dedupe_key(p.text) == entry.key; });
      if (twin != existing.end()) entry.target = twin->id;
      else entry.changed = true;
    }
    for (const PlannedPoint& earlier : plan)
      if (earlier.key == entry.key && (earlier.changed || entry.changed))
        return fail(invalid_points(fmt::format("points[{}]：请求里有重复的卖点「{}」", index, entry.input.text)));
    if (entry.target) {
      if (!targeted.insert(*entry.target).second)
        return fail(invalid_points(fmt::format("points[{}]：请求里有两条指向同一个卖点 {}", index, *entry.target)));
    } else {
      ++new_points;
    }
    plan.push_back(std::move(entry));
  }
  for (const PlannedPoint& entry : plan) {
    if (!entry.changed) continue;
    for (const ProductPoint& point : existing)
      if (!targeted.contains(point.id) && point_dedupe_key(point.text) == entry.key)
        return fail(invalid_points(fmt::format("已有相同的卖点「{}」", entry.input.text)));
  }
  if (existing.size() + new_points > kMaxPointsPerProduct)
    return fail(invalid_points(fmt::format(
        "该商品已有 {} 条卖点，再新增 {} 条将超过上限 {}（最多还能新增 {} 条）", existing.size(), new_points,
        kMaxPointsPerProduct, existing.size() >= kMaxPointsPerProduct ? 0 : kMaxPointsPerProduct - existing.size())));
  return plan;
}

// Whether the point is a live point of the product.
Result<bool> owns_point(database::Connection& c, std::int64_t product_id, std::int64_t point_id) {
  QN_TRY(database::Statement count,
         c.prepare("SELECT COUNT(*) FROM product_point WHERE id = ?1 AND product_id = ?2 AND deleted_at IS NULL"));
  QN_CHECK(count.bind_all(point_id, product_id));
  QN_TRY(bool row, count.step());
  return row && count.column_int64(0) == 1;
}

// The product and the planned points in one transaction; answers its id.
Result<std::int64_t> write_upsert(database::Connection& c, std::optional<std::int64_t> product_id,
                                  const ProductInput& input, const std::vector<PlannedPoint>& plan) {
  QN_TRY(database::Transaction transaction, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
  std::int64_t id = 0;
  if (product_id) {
    QN_TRY(bool changed, update_product_row(c, *product_id, input));
    if (!changed) return fail(product_not_found(*product_id));
    id = *product_id;
  } else {
    QN_TRY(id, insert_product(c, input));
  }
  for (const PlannedPoint& entry : plan) {
    if (!entry.target) {
      QN_CHECK(insert_product_point(c, id, entry.input));
      continue;
    }
    QN_TRY(const bool owned, owns_point(c, id, *entry.target));
    bool changed = false;
    if (owned) {
      QN_TRY(changed, update_product_point_row(c, *entry.target, entry.input));
    }
    if (!owned || !changed) return fail(AppError::not_found(fmt::format("卖点 '{}' 不属于商品 {}", *entry.target, id)));
  }
  QN_CHECK(transaction.commit());
  return id;
}

}  // namespace

Result<ProductDetail> upsert_product(AppState& state, const ProductUpsert& request) {
  auto write_lock = lock_product_writes(state);
  database::Database& db = state.db;

  ProductInput input = request.product;
  if (request.product_id && !request.has_name) {
    QN_TRY(std::optional<Product> stored, db.with_lock(load_product_row, *request.product_id));
    if (!stored) return fail(product_not_found(*request.product_id));
    input.name = stored->name;
  }
  input = sanitize_product_input(input);
  QN_CHECK(validate_product_input(input));

  std::vector<ProductPoint> existing;
  if (request.product_id) {
    QN_TRY(ProductDetail detail, get_product_detail(state, *request.product_id));
    existing = std::move(detail.points);
  } else {
    QN_CHECK(ensure_product_capacity(db, 1));
  }
  QN_TRY(std::vector<PlannedPoint> plan, plan_points(request.points, existing));
  QN_TRY(std::int64_t saved_id,
         db.with_lock([&](database::Connection& c) { return write_upsert(c, request.product_id, input, plan); }));
  return get_product_detail(state, saved_id);
}

}  // namespace quarnelle
