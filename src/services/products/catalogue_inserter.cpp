#include "services/products/catalogue_inserter.h"

#include <nlohmann/json.hpp>

#include "database/row_reader.h"
#include "services/products/product_records.h"

namespace quarnelle {
namespace {

Status prepare_once(database::Connection& connection, std::optional<database::Statement>& slot, std::string_view sql) {
  if (slot) return slot->reset();
  QN_TRY(auto statement, connection.prepare(sql));
  slot.emplace(std::move(statement));
  return {};
}

}  // namespace

template <class T>
Result<std::optional<std::string>> compact_list_json(const std::optional<std::vector<T>>& items) {
  if (!items) return std::optional<std::string>();
  try {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : *items) array.push_back(item);
    return std::optional<std::string>(array.dump());
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}
template Result<std::optional<std::string>> compact_list_json(const std::optional<std::vector<std::string>>&);
template Result<std::optional<std::string>> compact_list_json(const std::optional<std::vector<ProductSpec>>&);

Result<std::int64_t> CatalogueInserter::product(const ProductInput& input) {
  QN_TRY(auto specs, compact_list_json(input.specs));
  QN_TRY(auto forbidden_words, compact_list_json(input.forbidden_words));
  QN_TRY(auto title_candidates, compact_list_json(input.title_candidates));
  QN_TRY(auto hashtags, compact_list_json(input.hashtags));
  QN_CHECK(prepare_once(*connection_, product_,
                        "INSERT INTO product (name, brand, category, risk_level, price_text, specs, tone, "
                        "forbidden_words, link_text, title_candidates, hashtags, license_note, voice_id, voice_style) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"));
  QN_CHECK(product_->bind_all(input.name, input.brand.value_or(""), input.category.value_or(""),
                              input.risk_level.value_or("normal"), input.price_text.value_or(""),
                              specs.value_or("[]"), input.tone.value_or(""), forbidden_words.value_or("[]"),
                              input.link_text.value_or(""), title_candidates.value_or("[]"), hashtags.value_or("[]"),
                              input.license_note.value_or(""), input.voice_id.value_or(""),
                              input.voice_style.value_or("")));
  QN_CHECK(product_->run());
  return connection_->last_insert_rowid();
}

Result<std::int64_t> CatalogueInserter::point(std::int64_t product_id, const ProductPointInput& input) {
  std::int64_t order_index = 0;
  if (input.order_index) {
    order_index = *input.order_index;
  } else {
    QN_CHECK(prepare_once(*connection_, next_order_index_,
                          "SELECT COALESCE(MAX(order_index), -1) + 1 FROM product_point "
                          "WHERE product_id = ?1 AND deleted_at IS NULL"));
    QN_CHECK(next_order_index_->bind(1, product_id));
    QN_CHECK(next_order_index_->step());
    QN_TRY(order_index, database::single_column<std::int64_t>(next_order_index_->row()));
    QN_CHECK(next_order_index_->reset());
  }
  QN_CHECK(prepare_once(*connection_, point_,
                        "INSERT INTO product_point (product_id, text, evidence, kind, order_index, enabled) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  QN_CHECK(point_->bind_all(product_id, input.text, input.evidence.value_or(""), input.kind.value_or("feature"),
                            order_index, std::int64_t{input.enabled.value_or(true) ? 1 : 0}));
  QN_CHECK(point_->run());
  return connection_->last_insert_rowid();
}

}  // namespace quarnelle
