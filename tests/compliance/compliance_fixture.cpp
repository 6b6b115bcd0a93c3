/*
 * Builds the rows that the compliance tests need by composing SQL strings and running them through
 * the exec, count and text helpers. The insert helpers return the highest id in their table after
 * the insert, so callers can chain product to point and chapter to shot. Values pass through
 * sql_text, while column names go in as written.
 */
#include "compliance_fixture.h"

namespace quarnelle::testing {

std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    // Doubling keeps a quote inside the literal: it's becomes 'it''s'.
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

std::int64_t ComplianceTest::new_product(std::string_view name, const ojson& columns) const {
  std::string names = "name";
  std::string values = sql_text(name);
  for (const auto& [key, value] : columns.items()) {
    names += ", " + key;
    // A non-string value is stored as its JSON text, so 5 becomes '5'.
    values += ", " + sql_text(value.is_string() ? value.get<std::string>() : value.dump());
  }
  exec("INSERT INTO product (" + names + ") VALUES (" + values + ")");
  return count("SELECT MAX(id) FROM product");
}

std::int64_t ComplianceTest::new_point(std::int64_t product_id, std::string_view text, std::string_view evidence,
                                       bool enabled) const {
  // order_index is the row count before the insert, over all products: 0 for the first point.
  exec("INSERT INTO product_point (product_id, text, evidence, order_index, enabled) VALUES (" +
       std::to_string(product_id) + ", " + sql_text(text) + ", " + sql_text(evidence) +
       ", (SELECT COUNT(*) FROM product_point), " + (enabled ? "1" : "0") + ")");
  return count("SELECT MAX(id) FROM product_point");
}

void ComplianceTest::bind(std::int64_t project_id, std::int64_t product_id) const {
  exec("UPDATE project SET content_type = 'product', product_id = " + std::to_string(product_id) +
       " WHERE id = " + std::to_string(project_id));
}

std::int64_t ComplianceTest::new_shot(std::int64_t chapter_id, std::int64_t shot_no, std::string_view narration,
                                      std::string_view dialogue, std::string_view action,
                                      std::string_view visual_kind) const {
  // The chapter row supplies project_id, so the chapter must exist or nothing is inserted.
  exec("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, narration, dialogue, action, "
       "visual_kind) SELECT project_id, id, " +
       std::to_string(shot_no) + ", " + std::to_string(shot_no) + ", " + sql_text(narration) + ", " +
       sql_text(dialogue) + ", " + sql_text(action) + ", " + sql_text(visual_kind) + " FROM chapter WHERE id = " +
       std::to_string(chapter_id));
  return count("SELECT MAX(id) FROM storyboard_shot");
}

std::string ComplianceTest::stored_lexicon() const {
  // '(none)' tells a missing row from a stored value.
  return text("SELECT COALESCE((SELECT value FROM app_config WHERE key = 'compliance_custom_lexicon'), '(none)')");
}

}  // namespace quarnelle::testing
