/*
 * Inserts products and their points through prepared statements kept between calls, so records
 * that give the same fields in a row share one statement. Each insert readies its cached
 * statement, binds, runs it and answers the connection's last row id, which the next insert on
 * that connection would replace.
 */
#include "services/products/catalogue_inserter.h"

#include "database/record_write.h"
#include "database/row_reader.h"
#include "services/products/product_records.h"

namespace quarnelle {

// The inputs write every column of their records' tables (but the ones the
// database keeps itself): a column added to a stored record fails the build
// here until its input carries it too; the statements below then write it.
static_assert(database::writes_every_column<ProductInput, Product>(),
              "ProductInput must carry every stored column of Product");
// `product_id` is exempt because `point` takes it as an argument and binds it by name.
static_assert(database::writes_every_column<ProductPointInput, ProductPoint>({"product_id"}),
              "ProductPointInput must carry every stored column of ProductPoint but product_id");

namespace {

// A filled slot ignores `sql`, so each slot must be kept to one statement text.
Status prepare_once(database::Connection& connection, std::optional<database::Statement>& slot, std::string_view sql) {
  if (slot) return slot->reset();
  QN_TRY(auto statement, connection.prepare(sql));
  slot.emplace(std::move(statement));
  return {};
}

}  // namespace

template <class R>
Status CatalogueInserter::prepare_insert(CachedInsert& slot, database::SqlName table,
                                         std::initializer_list<database::SqlName> leading, const R& record) {
  const std::uint64_t given = database::given_fields(record);
  // Only the given fields are compared, not the table or leading columns, so a slot must serve a
  // single table.
  if (slot.statement && slot.given == given) return slot.statement->reset();
  // Emptied first, so a failed prepare cannot leave an old statement behind.
  slot.statement.reset();
  QN_TRY(auto statement, connection_->prepare(database::insert_sql(table, leading, record)));
  slot.statement.emplace(std::move(statement));
  slot.given = given;
  return {};
}

Result<std::int64_t> CatalogueInserter::product(const ProductInput& input) {
  QN_CHECK(prepare_insert(product_, "product", {}, input));
  QN_CHECK(database::bind_given_fields(*product_.statement, input));
  QN_CHECK(product_.statement->run());
  return connection_->last_insert_rowid();
}

Result<std::int64_t> CatalogueInserter::point(std::int64_t product_id, const ProductPointInput& given) {
  ProductPointInput input = given;
  // Filled in before the insert is prepared, so that `order_index` counts as given. Live points at
  // 0, 1 and 4 yield 5; none yields -1 + 1 = 0.
  if (!input.order_index) {
    QN_CHECK(prepare_once(*connection_, next_order_index_,
                          "SELECT COALESCE(MAX(order_index), -1) + 1 FROM product_point "
                          "WHERE product_id = ?1 AND deleted_at IS NULL"));
    QN_CHECK(next_order_index_->bind(1, product_id));
    QN_CHECK(next_order_index_->step());
    QN_TRY(input.order_index, database::single_column<std::int64_t>(next_order_index_->row()));
    QN_CHECK(next_order_index_->reset());
  }
  QN_CHECK(prepare_insert(point_, "product_point", {"product_id"}, input));
  QN_CHECK(point_.statement->bind_named("product_id", product_id));
  QN_CHECK(database::bind_given_fields(*point_.statement, input));
  QN_CHECK(point_.statement->run());
  return connection_->last_insert_rowid();
}

}  // namespace quarnelle
