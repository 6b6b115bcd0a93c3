// The product catalogue through its commands: input rules, the 1000-product
// cap under concurrent creators, partial updates, search and soft deletion.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

// Repeats a unit of several bytes, which the fill constructor of std::string can't do: 100 times
// "霜" is 300 bytes but 100 characters.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

class Catalogue : public WorkTest {
 protected:
  // The reply of create_product is the bare id, not an object.
  std::int64_t new_product(const ojson& input) const { return ok("create_product", {{"input", input}}).get<std::int64_t>(); }
  // Inserts p1, p2 and so on straight into the table, past the checks of create_product, with the
  // other columns left to their defaults. The count must be at least 1, since the recursion emits
  // its first row before it compares.
  void fill_catalogue(int count) const {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO product (name) SELECT 'p' || i FROM n");
  }
};

TEST_F(Catalogue, InputRulesAnswerTheFirstFailingCheck) {
  struct Case {
    const char* what;
    ojson input;
    const char* message;  // empty: accepted
  };
  const std::string hundred(100, 'a');
  // Lengths are counted in characters after trimming, so 2 + 100 + 2 characters pass, as do 100
  // Chinese ones. Risk levels are matched exactly, with no change of case and no trimming. The
  // message for a long forbidden word quotes its first ten characters, here 2 + 8. In the last
  // case two fields are wrong, and the NUL in the brand is reported before the length of the name.
  const std::vector<Case> cases = {
      {"spaces only", {{"name", "   "}}, "参数无效: 商品名称不能为空"},
      {"zero-width joiners only", {{"name", "\u200D\u200D"}}, "参数无效: 商品名称不能为空"},
      {"NUL after text", {{"name", std::string("面霜\0x", 8)}}, "参数无效: 商品名称含有不允许的 NUL 字符"},
      {"100 characters after trimming", {{"name", "  " + hundred + "  "}}, ""},
      {"100 Chinese characters", {{"name", repeat("霜", 100)}}, ""},
      {"101 characters", {{"name", hundred + "b"}}, "参数无效: 商品名称过长（101 字，上限 100 字）"},
      {"brand of 201", {{"name", "x"}, {"brand", std::string(201, 'b')}}, "参数无效: 品牌过长（201 字，上限 200 字）"},
      {"risk level case", {{"name", "x"}, {"risk_level", "Strict"}},
       "参数无效: 风险等级「Strict」无效，只能是 normal / strict"},
      {"risk level space", {{"name", "x"}, {"risk_level", " strict"}},
       "参数无效: 风险等级「 strict」无效，只能是 normal / strict"},
      {"51 specs", {{"name", "x"}, {"specs", ojson(std::vector<ojson>(51, {{"key", "k"}, {"value", "v"}}))}},
       "参数无效: 商品参数太多（51 项，上限 50 项）"},
      {"spec key of 51", {{"name", "x"}, {"specs", {{{"key", std::string(51, 'k')}, {"value", ""}}}}},
       "参数无效: 参数名过长（51 字，上限 50 字）"},
      {"201 forbidden words", {{"name", "x"}, {"forbidden_words", std::vector<std::string>(201, "w")}},
       "参数无效: 禁用词太多（201 项，上限 200 项）"},
      {"long forbidden word", {{"name", "x"}, {"forbidden_words", {"最好" + std::string(49, 'z')}}},
       "参数无效: 禁用词「最好zzzzzzzz」过长（51 字，上限 50 字）"},
      {"NUL in brand before length of name", {{"name", hundred + "b"}, {"brand", std::string("\0", 1)}},
       "参数无效: 品牌含有不允许的 NUL 字符"},
  };
  for (const auto& c : cases) {
    CommandReply reply = call("create_product", {{"input", c.input}});
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(reply.is_ok()) << c.what << ": " << reply.value.dump();
    } else {
      // expect_error isn't given the name of the case, so the trace puts it into the failure
      // message.
      SCOPED_TRACE(c.what);
      expect_error(reply, "INVALID_INPUT", c.message);
    }
  }
}

TEST_F(Catalogue, InvisibleCharactersAreStrippedButTabsAndUntrimmedBrandsStay) {
  // The name loses its outer spaces and both control characters. The brand keeps its spaces and
  // its tab, since trimming applies to the name and not to it.
  const auto id = new_product({{"name", " 面\u0001霜\u0085 "}, {"brand", "  禾\t木  "}});
  const ojson product = ok("get_product", {{"id", id}})["product"];
  EXPECT_EQ(product["name"], "面霜");
  EXPECT_EQ(product["brand"], "  禾\t木  ");
  EXPECT_EQ(product["risk_level"], "normal");
  // Lists that weren't given are stored as the JSON text "[]". A NULL in either column would make
  // the whole concatenation NULL.
  EXPECT_EQ(text("SELECT specs || forbidden_words FROM product WHERE id = " + std::to_string(id)), "[][]");
}

TEST_F(Catalogue, UpdateWritesOnlyGivenFieldsAndAGivenEmptyListClearsIt) {
  const auto id = new_product({{"name", "面霜"},
                               {"brand", "禾木"},
                               {"risk_level", "strict"},
                               {"hashtags", {"#护肤"}},
                               {"specs", {{{"key", "容量"}, {"value", "50ml"}}}}});
  // A field missing from the input keeps its stored value, so brand, risk level and specs must
  // survive this call.
  ok("update_product", {{"id", id}, {"input", {{"name", "面霜2"}}}});
  ojson product = ok("get_product", {{"id", id}})["product"];
  EXPECT_EQ(product["name"], "面霜2");
  EXPECT_EQ(product["brand"], "禾木");
  EXPECT_EQ(product["risk_level"], "strict");
  EXPECT_EQ(text("SELECT specs FROM product WHERE id = " + std::to_string(id)), R"([{"key":"容量","value":"50ml"}])");
  // An empty list that is present is a value to write, unlike a missing one, and so clears the
  // stored hashtags.
  ok("update_product", {{"id", id}, {"input", {{"name", "面霜2"}, {"hashtags", ojson::array()}}}});
  EXPECT_EQ(text("SELECT hashtags FROM product WHERE id = " + std::to_string(id)), "[]");
  expect_error(call("update_product", {{"id", 999}, {"input", {{"name", "x"}}}}), "NOT_FOUND", "未找到: 商品 '999' 不存在");
}

TEST_F(Catalogue, ProductRecordKeepsItsFieldOrder) {
  const auto id = new_product({{"name", "面霜"}});
  const ojson detail = ok("get_product", {{"id", id}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : detail["product"].items()) keys.push_back(key);
  // The expected list is in record order, so an object that sorted its members would fail here by
  // starting with "brand".
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "brand", "category", "risk_level", "price_text", "specs",
                                             "tone", "forbidden_words", "link_text", "title_candidates", "hashtags",
                                             "license_note", "voice_id", "voice_style", "created_at", "updated_at"}));
  EXPECT_EQ(detail.begin().key(), "product");
  EXPECT_TRUE(detail["points"].is_array());
}

TEST_F(Catalogue, SearchEscapesWildcardsAndListsNewestUpdateFirst) {
  new_product({{"name", "50% 折扣"}});
  new_product({{"name", "500 克"}});
  new_product({{"name", "axb"}});
  new_product({{"name", "a_b"}, {"category", "面霜"}});
  // Equal times for all but one row make the expected order independent of how fast the rows were
  // created. The row "axb" then comes first by its time, and the other three show how ties are
  // ordered.
  exec("UPDATE product SET updated_at = '2026-01-01 00:00:00'");
  exec("UPDATE product SET updated_at = '2026-02-01 00:00:00' WHERE name = 'axb'");
  auto names = [&](const ojson& args) {
    std::vector<std::string> out;
    for (const auto& p : ok("list_products", args)) out.push_back(p["name"]);
    return out;
  };
  // Used as a raw LIKE pattern, "50%" would also find "500 克", and "a_b" would also find "axb".
  EXPECT_EQ(names({{"search", "50%"}}), (std::vector<std::string>{"50% 折扣"}));
  EXPECT_EQ(names({{"search", "a_b"}}), (std::vector<std::string>{"a_b"}));
  // Found through its category, as the name of this product doesn't contain the word.
  EXPECT_EQ(names({{"search", "面霜"}}), (std::vector<std::string>{"a_b"}));
  // A search of spaces counts as no search. Rows with equal times come in reverse order of
  // creation.
  EXPECT_EQ(names({{"search", "   "}}), (std::vector<std::string>{"axb", "a_b", "500 克", "50% 折扣"}));
  EXPECT_EQ(names(ojson::object()).size(), 4u);
}

TEST_F(Catalogue, DeletingSoftDeletesThePointsAndASecondDeleteIsNotFound) {
  const auto id = new_product({{"name", "面霜"}});
  ok("add_product_point", {{"productId", id}, {"input", {{"text", "补水"}}}});
  ok("delete_product", {{"id", id}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_point WHERE deleted_at IS NULL"), 0);
  // Kept for the comparison after the second delete, which has to leave the row as it is. The
  // table holds a single point, so the query needs no condition.
  const std::string deleted_at = text("SELECT deleted_at FROM product_point");
  // A deleted product is answered with the same words as one that never existed.
  expect_error(call("delete_product", {{"id", id}}), "NOT_FOUND", "未找到: 商品 '" + std::to_string(id) + "' 不存在");
  EXPECT_EQ(text("SELECT deleted_at FROM product_point"), deleted_at);
  expect_error(call("get_product", {{"id", id}}), "NOT_FOUND", "未找到: 商品 '" + std::to_string(id) + "' 不存在");
}

TEST_F(Catalogue, TheThousandthProductGoesToExactlyOneOfEightRacingCreators) {
  // Leaves one free place below the cap of 1000, so a count and an insert that weren't done as one
  // step could let several creators through.
  fill_catalogue(999);
  std::atomic<int> successes{0};
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes it while threads are already
    // running.
    threads.emplace_back([&, t] {
      CommandReply reply = app.invoke("create_product", {{"input", {{"name", "racer " + std::to_string(t)}}}});
      if (reply.is_ok()) {
        ++successes;
      } else if (reply.value.value("message", "") == "参数无效: 商品库已有 1000 个商品，再添加 1 个将超过上限 1000") {
        ++refusals;
      }
    });
  }
  // All threads must have ended before the counters and the table are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(refusals, 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product WHERE deleted_at IS NULL"), 1000);
  // The cap counts products that aren't deleted, so a soft delete frees a place although the row
  // stays in the table.
  ok("delete_product", {{"id", 1}});
  EXPECT_TRUE(call("create_product", {{"input", {{"name", "after delete"}}}}).is_ok());
}

TEST_F(Catalogue, BindingAProductNeedsAProductWorkAndUnlinksForeignPoints) {
  const auto novel = new_work("小说");
  const auto shop = ok("create_project", {{"input", {{"title", "带货"}, {"content_type", "product"}}}}).get<std::int64_t>();
  const auto first = new_product({{"name", "面霜"}});
  const auto second = new_product({{"name", "乳液"}});
  const auto old_point = ok("add_product_point", {{"productId", first}, {"input", {{"text", "补水"}}}}).get<std::int64_t>();
  const auto new_point = ok("add_product_point", {{"productId", second}, {"input", {{"text", "清爽"}}}}).get<std::int64_t>();
  const auto chapter = new_chapter(shop, "第一章");
  // Gives the work one shot for a point of each product, so that binding to the second product has
  // one link to drop and one to keep. The rows are inserted directly in SQL.
  for (auto point : {old_point, new_point}) {
    exec("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, point_id) VALUES (" + std::to_string(shop) +
         ", " + std::to_string(chapter) + ", 1, " + std::to_string(point) + ")");
  }
  expect_error(call("set_project_product", {{"projectId", novel}, {"productId", first}}), "INVALID_INPUT",
               "参数无效: 只有带货作品可以绑定商品");
  // Without a product id the call clears the binding, and that is accepted for a novel too.
  ok("set_project_product", {{"projectId", novel}});
  expect_error(call("set_project_product", {{"projectId", shop}, {"productId", 999}}), "NOT_FOUND",
               "未找到: 商品 '999' 不存在");
  // The shot on the first product's point loses its link because that point doesn't belong to the
  // newly bound product. The shot on the second product's point keeps it.
  ok("set_project_product", {{"projectId", shop}, {"productId", second}});
  EXPECT_EQ(count("SELECT product_id FROM project WHERE id = " + std::to_string(shop)), second);
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot WHERE point_id IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT point_id FROM storyboard_shot WHERE point_id IS NOT NULL"), new_point);
  // The work is looked up even when there is no product to bind.
  expect_error(call("set_project_product", {{"projectId", 999}}), "NOT_FOUND", "未找到: 作品 '999' 不存在");
}

}  // namespace
}  // namespace quarnelle::testing
