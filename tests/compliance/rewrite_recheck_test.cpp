// The scans of the rewrite re-check: the work's lexicon in its mode, and the
// strict-only built-in entries whatever the mode.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compliance_fixture.h"
#include "services/compliance/rewrite_recheck.h"

namespace quarnelle::testing {
namespace {

// Writes a hit as term/severity@start-end, so one comparison covers its order, severity and place.
// Positions are half-open and count characters: the emoji takes 0, so 治愈率 is 1-4.
std::vector<std::string> described(const std::vector<compliance::LexiconHit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) {
    out.push_back(hit.term + "/" + std::string(compliance::severity_wire_name(hit.severity)) + "@" +
                  std::to_string(hit.start) + "-" + std::to_string(hit.end));
  }
  return out;
}

class RewriteRecheck : public ComplianceTest {};

TEST_F(RewriteRecheck, TheWorksLexiconInItsMode) {
  const std::int64_t product = new_product("鱼油", {{"category", "保健食品"}, {"forbidden_words", R"(["神药"])"}});
  const std::int64_t novel = new_work("小说");
  // The novel gets the product's id as well, and its result below still lacks 神药 and keeps 治愈率 at
  // medium. The id alone therefore brings in neither the product's forbidden words nor the strict
  // severities.
  exec("UPDATE project SET product_id = " + std::to_string(product) + " WHERE id = " + std::to_string(novel));
  const std::int64_t promo = new_work("带货");
  bind(promo, product);
  const std::string text = "😀治愈率高的神药，能治愈";

  auto plain = compliance::lexicon_hits_of_text(app.state().db, novel, text);
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(described(*plain), (std::vector<std::string>{"治愈率/medium@1-4"}));

  auto strict = compliance::lexicon_hits_of_text(app.state().db, promo, text);
  ASSERT_TRUE(strict) << strict.error().text;
  EXPECT_EQ(described(*strict),
            (std::vector<std::string>{"治愈率/high@1-4", "神药/medium@6-8", "治愈/high@10-12"}));

  // This scan takes just the text, with no work or database. It reports 治愈 at 10 but not the one
  // inside 治愈率 at 1.
  auto strict_only = compliance::scan_strict_only_builtin(text);
  ASSERT_TRUE(strict_only);
  EXPECT_EQ(described(*strict_only), (std::vector<std::string>{"治愈/high@10-12"}));

  // An id that no work has is an error, not an empty list of hits.
  auto missing = compliance::lexicon_hits_of_text(app.state().db, 999, text);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "作品 '999' 不存在");
  EXPECT_EQ(compliance::hit_moved_error().text, "命中词已不在原处（文字可能已修改），请重新体检后再试");
}

}  // namespace
}  // namespace quarnelle::testing
