#include "services/products/selling_points.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "database/record_write.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/products/catalogue_inserter.h"
#include "services/products/not_found.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_queries.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

AppError point_not_found(std::int64_t point_id) { return AppError::not_found(point_not_found_text(point_id)); }

AppError duplicate_point() { return AppError::invalid_input("已有相同的卖点"); }

Result<std::vector<std::int64_t>> live_point_ids(database::Connection& c, std::int64_t product_id) {
  QN_TRY(auto st, c.prepare("SELECT id FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL "
                            "ORDER BY order_index ASC, id ASC"));
  QN_CHECK(st.bind(1, product_id));
  return database::collect_rows(st, database::single_column<std::int64_t>);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BatchAddPointsResult& result) { write_record_json(out, result); }

Result<std::int64_t> insert_product_point(database::Connection& connection, std::int64_t product_id,
                                          const ProductPointInput& input) {
  return CatalogueInserter(connection).point(product_id, input);
}

Result<bool> update_product_point_row(database::Connection& connection, std::int64_t point_id,
                                      const ProductPointInput& input) {
  return database::update_live_record(connection, "product_point", point_id, input);
}

Result<std::int64_t> add_product_point(AppState& state, std::int64_t product_id, const ProductPointInput& raw) {
  const ProductPointInput input = sanitize_point_input(raw);
  QN_CHECK(validate_point_input(input));
  auto writers = lock_product_writes(state);
  QN_TRY(ProductDetail detail, get_product_detail(state, product_id));
  if (detail.points.size() >= kMaxPointsPerProduct) {
    return fail(AppError::invalid_input(
        fmt::format("该商品已有 {} 条卖点，已达上限 {}", detail.points.size(), kMaxPointsPerProduct)));
  }
  const std::string key = point_dedupe_key(input.text);
  for (const auto& point : detail.points) {
    if (point_dedupe_key(point.text) == key) return fail(duplicate_point());
  }
  return state.db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(bool exists, product_exists(c, product_id));
    if (!exists) return fail(product_not_found(product_id));
    return insert_product_point(c, product_id, input);
  });
}

Status update_product_point(AppState& state, std::int64_t point_id, const ProductPointInput& raw) {
  const ProductPointInput input = sanitize_point_input(raw);
  QN_CHECK(validate_point_input(input));
  auto writers = lock_product_writes(state);
  QN_TRY(std::optional<ProductPoint> stored, state.db.with_lock(load_product_point, point_id));
  if (!stored) return fail(point_not_found(point_id));
  const std::string key = point_dedupe_key(input.text);
  if (key != point_dedupe_key(stored->text)) {
    QN_TRY(ProductDetail detail, get_product_detail(state, stored->product_id));
    for (const auto& point : detail.points) {
      if (point.id != point_id && point_dedupe_key(point.text) == key) return fail(duplicate_point());
    }
  }
  QN_TRY(bool changed,
         state.db.with_lock([&](database::Connection& c) { return update_product_point_row(c, point_id, input); }));
  if (!changed) return fail(point_not_found(point_id));
  return {};
}

Status delete_product_point(database::Database& db, std::int64_t point_id) {
  return execute_expecting_change(db, point_not_found(point_id),
                                  "UPDATE product_point SET deleted_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  point_id);
}

Status reorder_product_points(AppState& state, std::int64_t product_id, const std::vector<std::int64_t>& ids) {
  QN_CHECK(get_product_detail(state, product_id));
  return state.db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(std::vector<std::int64_t> current, live_point_ids(c, product_id));
    std::unordered_set<std::int64_t> live(current.begin(), current.end());
    std::unordered_set<std::int64_t> seen;
    std::vector<std::int64_t> order;
    for (std::int64_t id : ids) {
      if (!live.contains(id) || !seen.insert(id).second) {
        return fail(
            AppError::invalid_input(fmt::format("卖点 {} 不属于商品 {}（或重复 / 已删除），无法排序", id, product_id)));
      }
      order.push_back(id);
    }
    for (std::int64_t id : current) {
      if (!seen.contains(id)) order.push_back(id);
    }
    QN_TRY(auto update, c.prepare("UPDATE product_point SET order_index = ?2, "
                                  "updated_at = datetime('now', 'localtime') WHERE id = ?1"));
    for (std::size_t index = 0; index < order.size(); ++index) {
      QN_CHECK(update.reset());
      QN_CHECK(update.bind_all(order[index], static_cast<std::int64_t>(index)));
      QN_CHECK(update.run());
    }
    return tx.commit();
  });
}

Result<BatchAddPointsResult> batch_add_product_points(AppState& state, std::int64_t product_id,
                                                      const std::string& text) {
  if (text.size() > kMaxPastedPointBytes) {
    return fail(AppError::invalid_input(fmt::format("粘贴内容过大（上限 {} MB）", kMaxPastedPointBytes >> 20)));
  }
  auto writers = lock_product_writes(state);
  QN_TRY(ProductDetail detail, get_product_detail(state, product_id));
  PointTexts pieces = check_point_texts(text, false);
  std::unordered_set<std::string> existing;
  for (const auto& point : detail.points) existing.insert(point_dedupe_key(point.text));
  BatchAddPointsResult result;
  result.skipped = std::move(pieces.skipped);
  std::vector<std::string> to_add;
  for (auto& piece : pieces.accepted) {
    if (existing.contains(point_dedupe_key(piece))) {
      result.skipped.push_back({0, std::move(piece), "库里已有相同的卖点"});
    } else {
      to_add.push_back(std::move(piece));
    }
  }
  const std::size_t live = detail.points.size();
  if (live + to_add.size() > kMaxPointsPerProduct) {
    const std::size_t room = live >= kMaxPointsPerProduct ? 0 : kMaxPointsPerProduct - live;
    return fail(
        AppError::invalid_input(fmt::format("该商品已有 {} 条卖点，再添加 {} 条将超过上限 {}（最多还能添加 {} 条）",
                                            live, to_add.size(), kMaxPointsPerProduct, room)));
  }
  QN_CHECK(state.db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(bool exists, product_exists(c, product_id));
    if (!exists) return fail(product_not_found(product_id));
    CatalogueInserter inserter(c);
    for (const auto& point_text : to_add) {
      ProductPointInput input;
      input.text = point_text;
      QN_TRY(std::int64_t id, inserter.point(product_id, input));
      result.added.push_back(id);
    }
    return tx.commit();
  }));
  return result;
}

}  // namespace quarnelle
