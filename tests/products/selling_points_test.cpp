// Selling points through their commands: input rules, the duplicate key, the
// 100-point cap, reordering and pasted batches.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/products/point_input.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

// Fixture with one product made in SetUp, whose id the helpers share. add() and try_add() go
// through the command and so meet its rules, while fill_points() writes rows straight into the
// table to reach a given count quickly.
class SellingPoints : public WorkTest {
 protected:
  void SetUp() override { product = ok("create_product", {{"input", {{"name", "面霜"}}}}).get<std::int64_t>(); }
  std::int64_t add(const ojson& input) const {
    return ok("add_product_point", {{"productId", product}, {"input", input}}).get<std::int64_t>();
  }
  CommandReply try_add(const ojson& input) const { return call("add_product_point", {{"productId", product}, {"input", input}}); }
  // The recursive query counts from 1 to live and inserts one row for each number, bypassing the
  // duplicate check and the cap. The disabled rows are part of live, not extra: (100, 30) gives
  // 100 rows of which the first 30 are off. live must be at least 1, since the query yields its
  // first row regardless.
  void fill_points(int live, int disabled = 0) const {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(live) +
         ") INSERT INTO product_point (product_id, text, order_index, enabled) SELECT " + std::to_string(product) +
         ", '点' || i, i, CASE WHEN i <= " + std::to_string(disabled) + " THEN 0 ELSE 1 END FROM n");
  }
  // Reads through get_product, so the result is in the order the command returns, which is what
  // the reorder test compares.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    const ojson detail = ok("get_product", {{"id", product}});
    for (const auto& p : detail["points"]) out.push_back(p["text"]);
    return out;
  }
  std::int64_t product = 0;
};

TEST(PointDedupeKey, FoldsWidthCaseSpacesAndTrailingStops) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Only trailing marks are dropped, several at once if need be; a leading "。" stays part of the
  // key, and "？" is kept even at the end. Spaces go wherever they stand, the ideographic one
  // included, and case folding reaches beyond ASCII.
  const Case cases[] = {
      {"续航长！", "续航长", true},
      {"ＡＢＣ 快充", "abc快充", true},
      {"续航长？", "续航长", false},
      {"续航长。。~", "续航长", true},
      {"。续航长", "续航长", false},
      {"续航\u3000长", "续航长", true},
      {"ÄBC", "äbc", true},
  };
  // Keys are compared with each other and not with literals, so the form of the key itself stays
  // free.
  for (const auto& c : cases) {
    EXPECT_EQ(point_dedupe_key(c.a) == point_dedupe_key(c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST_F(SellingPoints, InputRulesAndStoredForms) {
  struct Case {
    ojson input;
    const char* message;
  };
  // A text of blanks and a zero-width joiner counts as empty. The two long texts are one character
  // over their limits, and the kind is matched with its case.
  const Case cases[] = {
      {{{"text", "  \u200D "}}, "参数无效: 卖点内容不能为空"},
      {{{"text", std::string(201, 'x')}}, "参数无效: 卖点过长（201 字，上限 200 字）"},
      {{{"text", "x"}, {"evidence", std::string(501, 'e')}}, "参数无效: 卖点依据过长（501 字，上限 500 字）"},
      {{{"text", "x"}, {"kind", "Feature"}}, "参数无效: 卖点类型「Feature」无效，只能是 feature / benefit / proof / offer"},
  };
  for (const auto& c : cases) expect_error(try_add(c.input), "INVALID_INPUT", c.message);
  // Exactly 200 characters pass. This point is also stored first, which puts the next one at index
  // 1 below.
  EXPECT_TRUE(try_add({{"text", std::string(200, 'x')}}).is_ok());
  const auto id = add({{"text", "  续航长达10小时  "}, {"evidence", "  实验室  "}});
  const ojson point = ok("get_product", {{"id", product}})["points"][1];
  EXPECT_EQ(point["id"], id);
  EXPECT_EQ(point["text"], "续航长达10小时");
  // Only the text is trimmed; the evidence is stored as it was given.
  EXPECT_EQ(point["evidence"], "  实验室  ");
  EXPECT_EQ(point["kind"], "feature");
  EXPECT_EQ(point["enabled"], true);
  // The update names just the text, so evidence and kind must keep their stored values.
  ok("update_product_point", {{"id", id}, {"input", {{"text", "续航长达10小时"}}}});
  EXPECT_EQ(text("SELECT evidence || '/' || kind FROM product_point WHERE id = " + std::to_string(id)), "  实验室  /feature");
}

TEST_F(SellingPoints, DuplicatesAreRefusedOnAddAndOnAChangedKeyOnly) {
  add({{"text", "续航长"}});
  const auto other = add({{"text", "abc快充"}});
  expect_error(try_add({{"text", "续航长！"}}), "INVALID_INPUT", "参数无效: 已有相同的卖点");
  expect_error(try_add({{"text", "ＡＢＣ 快充"}}), "INVALID_INPUT", "参数无效: 已有相同的卖点");
  // The question mark is part of the key, so this is a different point.
  EXPECT_TRUE(try_add({{"text", "续航长？"}}).is_ok());
  expect_error(call("update_product_point", {{"id", other}, {"input", {{"text", "续航长"}}}}), "INVALID_INPUT",
               "参数无效: 已有相同的卖点");
  // The same key as the stored text: no duplicate check at all.
  ok("update_product_point", {{"id", other}, {"input", {{"text", "ABC快充。"}}}});
  expect_error(call("update_product_point", {{"id", 999}, {"input", {{"text", "x"}}}}), "NOT_FOUND",
               "未找到: 卖点 '999' 不存在");
  expect_error(call("add_product_point", {{"productId", 999}, {"input", {{"text", "x"}}}}), "NOT_FOUND",
               "未找到: 商品 '999' 不存在");
}

TEST_F(SellingPoints, DisabledPointsCountTowardTheCap) {
  // 70 enabled and 30 disabled points together reach the cap.
  fill_points(100, 30);
  expect_error(try_add({{"text", "新卖点"}}), "INVALID_INPUT", "参数无效: 该商品已有 100 条卖点，已达上限 100");
  // Deletion is a mark in deleted_at, and a marked row no longer counts, so one slot becomes free:
  // 99 live points plus the new one.
  exec("UPDATE product_point SET deleted_at = 'x' WHERE text = '点1'");
  EXPECT_TRUE(try_add({{"text", "新卖点"}}).is_ok());
}

TEST_F(SellingPoints, ReorderPutsTheGivenIdsFirstAndRefusesStrangers) {
  const auto a = add({{"text", "a"}});
  const auto b = add({{"text", "b"}});
  const auto c = add({{"text", "c"}});
  // b is not in the list and follows the listed points.
  ok("reorder_product_points", {{"productId", product}, {"ids", {c, a}}});
  EXPECT_EQ(texts(), (std::vector<std::string>{"c", "a", "b"}));
  const auto other_product = ok("create_product", {{"input", {{"name", "乳液"}}}}).get<std::int64_t>();
  const auto foreign = ok("add_product_point", {{"productId", other_product}, {"input", {{"text", "x"}}}}).get<std::int64_t>();
  // One list repeats an id of this product, the other holds a point of another product. In both,
  // the last entry is the one the message must name.
  for (const auto& ids : {ojson{a, a}, ojson{foreign}}) {
    const auto bad = ids[ids.size() - 1].get<std::int64_t>();
    expect_error(call("reorder_product_points", {{"productId", product}, {"ids", ids}}), "INVALID_INPUT",
                 "参数无效: 卖点 " + std::to_string(bad) + " 不属于商品 " + std::to_string(product) +
                     "（或重复 / 已删除），无法排序");
  }
  // The list with a valid first id was refused too, and nothing of it was applied.
  EXPECT_EQ(texts(), (std::vector<std::string>{"c", "a", "b"}));
  ok("delete_product_point", {{"id", a}});
  const auto d = add({{"text", "d"}});
  // The new point goes one past the highest live index, b's 2, and not to the number of live
  // points, which is 2 and would collide with b.
  EXPECT_EQ(count("SELECT order_index FROM product_point WHERE id = " + std::to_string(d)), 3);
  // An empty list still renumbers: c, b, d become 0, 1, 2 and the gap left by a closes.
  ok("reorder_product_points", {{"productId", product}, {"ids", ojson::array()}});
  EXPECT_EQ(count("SELECT order_index FROM product_point WHERE id = " + std::to_string(b)), 1);
}

TEST_F(SellingPoints, BatchAddsLinesSkipsKnownOnesAndIsAllOrNothing) {
  add({{"text", "补水"}});
  const ojson result = ok("batch_add_product_points",
                          {{"productId", product}, {"text", "1. 控油\n\n• 补水！\n- 控油\n" + std::string(201, 'x')}});
  EXPECT_EQ(result["added"].size(), 1u);
  EXPECT_EQ(result.begin().key(), "added");
  EXPECT_EQ(result["skipped"], ojson::parse(R"([
    {"line":4,"text":"控油","reason":"与前面的卖点重复"},
    {"line":5,"text":")" + std::string(30, 'x') + R"(…","reason":"过长（201 字，上限 200 字）"},
    {"line":0,"text":"补水！","reason":"库里已有相同的卖点"}])"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"补水", "控油"}));

  fill_points(96);  // 98 live points
  // 98 + 3 would be 101. Two of the lines would fit, but none is added.
  expect_error(call("batch_add_product_points", {{"productId", product}, {"text", "新1\n新2\n新3"}}), "INVALID_INPUT",
               "参数无效: 该商品已有 98 条卖点，再添加 3 条将超过上限 100（最多还能添加 2 条）");
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_point WHERE deleted_at IS NULL"), 98);

  // A paste without any text is a success with two empty lists. The product is looked up all the
  // same, as the next call shows.
  const ojson blank = ok("batch_add_product_points", {{"productId", product}, {"text", "\n  \n"}});
  EXPECT_TRUE(blank["added"].empty() && blank["skipped"].empty());
  expect_error(call("batch_add_product_points", {{"productId", 999}, {"text", ""}}), "NOT_FOUND",
               "未找到: 商品 '999' 不存在");
}

TEST_F(SellingPoints, APasteOfExactlyTwoMebibytesIsReadAndOneMoreByteIsNot) {
  std::string paste(2 * 1024 * 1024, ' ');
  // The replacement is 7 bytes in UTF-8, two characters of 3 bytes and the newline, so the paste
  // keeps its exact size.
  paste.replace(0, 7, "新点\n");
  EXPECT_TRUE(call("batch_add_product_points", {{"productId", product}, {"text", paste}}).is_ok());
  // The extra byte is a blank that trimming would remove, which shows that the size is measured on
  // the raw paste.
  paste.push_back(' ');
  expect_error(call("batch_add_product_points", {{"productId", product}, {"text", paste}}), "INVALID_INPUT",
               "参数无效: 粘贴内容过大（上限 2 MB）");
}

}  // namespace
}  // namespace quarnelle::testing
