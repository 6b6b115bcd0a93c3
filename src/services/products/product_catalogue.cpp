#include "services/products/product_catalogue.h"

#include <fmt/format.h>

#include "database/record_write.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/products/catalogue_inserter.h"
#include "services/products/not_found.h"
#include "services/products/product_queries.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// "%{}%" with %, _ and \ escaped by a backslash.
std::string like_pattern(std::string_view search) {
  std::string pattern = "%";
  for (char c : search) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ProductDetail& detail) { write_record_json(out, detail); }

AppError product_not_found(std::int64_t product_id) { return AppError::not_found(product_not_found_text(product_id)); }

Result<bool> product_exists(database::Connection& connection, std::int64_t product_id) {
  QN_TRY(auto st, connection.prepare("SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(st.bind(1, product_id));
  QN_CHECK(st.step());
  QN_TRY(std::int64_t count, database::single_column<std::int64_t>(st.row()));
  return count > 0;
}

Result<std::int64_t> count_products(database::Database& db) {
  return db.with_lock([](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto st, c.prepare("SELECT COUNT(*) FROM product WHERE deleted_at IS NULL"));
    QN_CHECK(st.step());
    return database::single_column<std::int64_t>(st.row());
  });
}

Status ensure_product_capacity(database::Database& db, std::size_t adding) {
  QN_TRY(std::int64_t count, count_products(db));
  if (static_cast<std::size_t>(count) + adding > kMaxProducts) {
    return fail(AppError::invalid_input(
        fmt::format("商品库已有 {} 个商品，再添加 {} 个将超过上限 {}", count, adding, kMaxProducts)));
  }
  return {};
}

Result<std::int64_t> insert_product(database::Connection& connection, const ProductInput& input) {
  return CatalogueInserter(connection).product(input);
}

Result<bool> update_product_row(database::Connection& connection, std::int64_t product_id, const ProductInput& input) {
  return database::update_live_record(connection, "product", product_id, input);
}

Result<ProductDetail> get_product_detail(AppState& state, std::int64_t product_id) {
  // One holding of the lock, so the points belong to the product as read.
  return state.db.with_lock([&](database::Connection& c) -> Result<ProductDetail> {
    QN_TRY(std::optional<Product> product, load_product_row(c, product_id));
    if (!product) return fail(product_not_found(product_id));
    QN_TRY(std::vector<ProductPoint> points, load_product_points(c, product_id));
    return ProductDetail{std::move(*product), std::move(points)};
  });
}

Result<std::vector<Product>> query_products(database::Database& db, const std::optional<std::string>& search) {
  const std::string_view trimmed = search ? trim_unicode_whitespace(*search) : std::string_view();
  return db.with_lock([&](database::Connection& c) -> Result<std::vector<Product>> {
    std::string sql = fmt::format("SELECT {} FROM product WHERE deleted_at IS NULL", kProductColumns);
    if (!trimmed.empty()) {
      sql += " AND (name LIKE ?1 ESCAPE '\\' OR brand LIKE ?1 ESCAPE '\\' OR category LIKE ?1 ESCAPE '\\')";
    }
    sql += " ORDER BY updated_at DESC, id DESC";
    QN_TRY(auto st, c.prepare(sql));
    if (!trimmed.empty()) QN_CHECK(st.bind(1, like_pattern(trimmed)));
    return database::collect_rows(st, map_product_row);
  });
}

Result<std::int64_t> create_product(AppState& state, const ProductInput& raw) {
  const ProductInput input = sanitize_product_input(raw);
  QN_CHECK(validate_product_input(input));
  auto writers = lock_product_writes(state);
  QN_CHECK(ensure_product_capacity(state.db, 1));
  return state.db.with_lock([&](database::Connection& c) { return insert_product(c, input); });
}

Status update_product(database::Database& db, std::int64_t product_id, const ProductInput& raw) {
  const ProductInput input = sanitize_product_input(raw);
  QN_CHECK(validate_product_input(input));
  QN_TRY(bool changed, db.with_lock([&](database::Connection& c) { return update_product_row(c, product_id, input); }));
  if (!changed) return fail(product_not_found(product_id));
  return {};
}

Status delete_product(database::Database& db, std::int64_t product_id) {
  return db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(std::uint64_t changed, execute_bound(c,
                                                "UPDATE product SET deleted_at = datetime('now', 'localtime') "
                                                "WHERE id = ?1 AND deleted_at IS NULL",
                                                product_id));
    if (changed == 0) {
      QN_CHECK(tx.commit());
      return fail(product_not_found(product_id));
    }
    QN_CHECK(execute_bound(c,
                           "UPDATE product_point SET deleted_at = datetime('now', 'localtime') "
                           "WHERE product_id = ?1 AND deleted_at IS NULL",
                           product_id));
    return tx.commit();
  });
}

}  // namespace quarnelle
