#pragma once
// A headless app with works, chapters, shots and products made straight in
// the tables, for the compliance and fact-check commands.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/work_fixture.h"

namespace quarnelle::testing {

class ComplianceTest : public WorkTest {
 protected:
  // A product with the given columns (specs, forbidden_words, ... as JSON
  // text); the id.
  std::int64_t new_product(std::string_view name, const ojson& columns = ojson::object()) const;
  std::int64_t new_point(std::int64_t product_id, std::string_view text, std::string_view evidence = "",
                         bool enabled = true) const;
  // Makes the work a product work bound to the product.
  void bind(std::int64_t project_id, std::int64_t product_id) const;
  std::int64_t new_shot(std::int64_t chapter_id, std::int64_t shot_no, std::string_view narration,
                        std::string_view dialogue = "", std::string_view action = "",
                        std::string_view visual_kind = "") const;
  // The stored custom lexicon text.
  std::string stored_lexicon() const;
};

// A SQL text literal.
std::string sql_text(std::string_view text);

}  // namespace quarnelle::testing
