// The fact check: what the extractor reads as a claim (and what it leaves
// out), how a claim is judged against product data, and the report through
// the check_facts command.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compliance_fixture.h"
#include "services/fact_check/fact_check.h"

namespace quarnelle::testing {
namespace {

using fact_check::FactClaim;

// "category:reading" of every claim in claim mode.
std::vector<std::string> readings(std::string_view text, bool source_mode = false) {
  std::vector<std::string> out;
  for (const auto& claim : fact_check::extract_fact_claims(text, source_mode)) {
    // The judgement has no product to compare with; it is called for its reading, the normalised
    // form of the number with its unit.
    const auto verdict = fact_check::judge_fact_claim(claim, "", nullptr);
    // Words such as brands and claims are reported by the extracted word itself.
    std::string what = claim.kind == FactClaim::Kind::Number ? verdict.reading : claim.word;
    out.push_back(std::string(fact_check::category_wire_name(fact_check::claim_category(claim))) + ":" + what);
  }
  return out;
}

// Holds pairs that differ in one detail to pin what counts as a claim: 3个步骤 gives nothing but 15个
// does, 8点30分 gives nothing but 25点 leaves the bare number 25, and 三千五 needs a unit such as 毫升 to
// count.
TEST(FactExtraction, ClaimsAndWhatIsLeftOut) {
  struct Case {
    const char* text;
    std::vector<std::string> claims;
  };
  // Readings add the base unit when it differs from the written one: 1.5 升 × 1000 = 1500 毫升, 3 小时
  // × 3600 = 10800 秒, 128 GB × 1024 = 131072 MB. Prices are folded into 元 instead, so 3.5万元 reads
  // 35000 元. A range such as 3-5克 gives one claim for each end, both with the unit.
  const std::vector<Case> cases = {
      {"容量500ml", {"quantity:500 毫升"}},
      {"１.５升", {"quantity:1.5 升（= 1500 毫升）"}},
      {"20度", {"quantity:20 度（= 20 ℃）"}},
      {"2023年上市", {}},
      {"2023", {}},
      {"3年质保", {"quantity:3 年"}},
      {"1. 产品介绍", {}},
      {"说明\n  2、用法", {}},
      {"No.3", {}},
      {"NO 3", {}},
      {"no. 3", {}},
      {"#5", {}},
      {"第3", {}},
      {"3个步骤", {}},
      {"12个月", {"quantity:12 个月"}},
      {"15个", {"number:15 个"}},
      {"3个小时", {"quantity:3 小时（= 10800 秒）"}},
      {"8点30分", {}},
      {"100分", {}},
      {"25点", {"number:25"}},
      {"三千五百毫升", {"quantity:3500 毫升"}},
      {"三千五", {}},
      {"一", {}},
      {"第三年", {}},
      {"五折", {"price:5 折"}},
      {"¥199", {"price:199 元"}},
      {"￥ 199", {"price:199 元"}},
      {"199元", {"price:199 元"}},
      {"199块钱", {"price:199 元"}},
      {"3.5万元", {"price:35000 元"}},
      {"5千克", {"quantity:5 千克（= 5000 克）"}},
      {"1,299元", {"price:1299 元"}},
      {"百分之五十", {"percent:50%"}},
      {"50%", {"percent:50%"}},
      {"3-5克", {"quantity:3 克", "quantity:5 克"}},
      {"3到5公斤", {"quantity:3 千克（= 3000 克）", "quantity:5 千克（= 5000 克）"}},
      {"4K高清", {}},
      {"5G", {}},
      {"Thermos", {"brand:thermos"}},
      {"X200", {"brand:x200"}},
      {"OK USB", {}},
      {"经过检测，荣获大奖", {"claim:检测", "claim:荣获"}},
      {"128GB", {"quantity:128 GB（= 131072 MB）"}},
      {"两倍", {"multiple:2 倍"}},
      {"二零二四年", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(readings(c.text), c.claims) << c.text;
  // Source mode keeps years, dates and small counts.
  EXPECT_EQ(readings("2023年 3个 8点", true),
            (std::vector<std::string>{"quantity:2023 年", "number:3 个", "number:8"}));
}

TEST(FactNumbers, ChineseNumeralsAndFormatting) {
  struct Case {
    // UTF-32 gives one element per character, so a numeral is handed over character by character.
    std::u32string run;
    std::optional<double> value;
  };
  // 二零二四 is read digit by digit, while units multiply: 一百零五 is 100 + 5. A digit after 千 counts as
  // ones, so 三千五 is 3000 + 5 = 3005, not 3500. 百 and 点五 have no leading digit and give no value.
  const std::vector<Case> cases = {
      {U"二零二四", 2024}, {U"三千五", 3005}, {U"十五", 15}, {U"一百零五", 105},
      {U"三点五", 3.5},    {U"两万", 20000},  {U"百", std::nullopt}, {U"点五", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fact_check::parse_chinese_numeral(c.run), c.value);
  // Whole numbers print without a decimal point and fractions without trailing zeros.
  EXPECT_EQ(fact_check::format_fact_number(1.5), "1.5");
  EXPECT_EQ(fact_check::format_fact_number(1500), "1500");
  EXPECT_EQ(fact_check::format_fact_number(0.001), "0.001");
}

class FactCheck : public ComplianceTest {
 protected:
  ojson facts(const ojson& scope) const { return ok("check_facts", {{"scope", scope}}); }
  // Names the product directly by id, so no work has to exist.
  ojson text_facts(std::string_view text, std::int64_t product) const {
    return facts({{"kind", "text"}, {"text", text}, {"product_id", product}});
  }
};

TEST_F(FactCheck, JudgedAgainstTheProductData) {
  // The second spec carries its unit in the key, 重量（g）, and a bare 350 as its value; the 350克 case
  // matches only if the two are read together.
  const std::int64_t product =
      new_product("保温杯", {{"brand", "Thermos"}, {"specs", R"([{"key":"容量","value":"500ml"},{"key":"重量（g）","value":"350"}])"}});
  new_point(product, "续航 20 天", "经 SGS 检测");
  // Disabled, so its 99 元 must not support the 99元 case below, nor count among the sources.
  new_point(product, "停用的 99 元", "", false);
  struct Case {
    const char* text;
    const char* status;
    const char* note;
    std::optional<std::string> basis;
  };
  // Numbers are compared after conversion: 0.5升 is 500 毫升 and so matches 500ml. A matching number
  // with another unit, 20小时 against 20 天, stays unsupported, but its note quotes the near match.
  // Brand words match regardless of case.
  const std::vector<Case> cases = {
      {"容量500ml", "found", "商品资料里有相同的数值（只比对文字，不能证明真实性）", "参数「容量：500ml」"},
      {"0.5升", "found", "商品资料里有相同的数值（只比对文字，不能证明真实性）", "参数「容量：500ml」"},
      {"350克", "found", "商品资料里有相同的数值（只比对文字，不能证明真实性）", "参数「重量（g）：350」"},
      {"续航20小时", "unsupported", "商品资料里有 20，但单位不同：卖点 1「续航 20 天」", std::nullopt},
      {"99元", "unsupported", "商品资料里没有「99元」（按 99 元 比对）", std::nullopt},
      {"THERMOS", "found", "商品资料里出现了这个词", "品牌「Thermos」"},
      {"Zojirushi", "unsupported", "商品资料里没有「Zojirushi」；如果是别的品牌 / 型号，提及时需要有依据", std::nullopt},
      {"经过检测", "found", "商品资料里出现了「检测」（按字面比对，不判断是否同一件事）", "卖点 1 的依据「经 SGS 检测」"},
      {"获得专利", "unsupported", "商品资料（参数、卖点及其依据）里没有出现「专利」，这类说法需要能出示的证明材料",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const ojson report = text_facts(c.text, product);
    // Stops here on another count, since the next line reads the first item.
    ASSERT_EQ(report["items"].size(), 1u) << c.text;
    const ojson& item = report["items"][0];
    EXPECT_EQ(item["status"], c.status) << c.text;
    EXPECT_EQ(item["note"], c.note) << c.text;
    // Without a supporting passage the member is absent, not null.
    EXPECT_EQ(item.contains("basis"), c.basis.has_value()) << c.text;
    if (c.basis) {
      EXPECT_EQ(item["basis"], *c.basis) << c.text;
    }
  }
  // Empty text gives no claims, yet the report still describes the product and its sources.
  const ojson report = text_facts("", product);
  EXPECT_EQ(report["product"], (ojson{{"id", product}, {"name", "保温杯"}}));
  EXPECT_EQ(report["sources"], 6);  // name, brand, two specs, the enabled point and its evidence
}

TEST_F(FactCheck, ReportOverScopes) {
  const std::int64_t work = new_work("作品");
  const std::int64_t chapter = new_chapter(work, "第一章", "容量500ml，续航20天");
  // With no visual_kind the action text is not scanned, so 3000mAh yields no item; the next shot
  // is a 文字卡, and there the action is scanned.
  new_shot(chapter, 1, "😀99元", "", "画面 3000mAh", "");
  new_shot(chapter, 2, "", "", "30W 快充", "文字卡");
  const std::int64_t product = new_product("充电宝", {{"specs", R"([{"key":"容量","value":"500ml"}])"}});

  // Without a bound product every item has nothing to compare with.
  ojson unbound = facts({{"kind", "project"}, {"project_id", work}});
  EXPECT_TRUE(unbound["product"].is_null());
  EXPECT_EQ(unbound["summary"], ojson::parse(R"({"unsupported":0,"no_product":4,"found":0})"));
  EXPECT_EQ(unbound["items"][0]["note"], "作品未绑定商品（或商品已删除），无商品资料可比对");
  // The three texts are the chapter (13 characters), the first narration (4, the emoji counting as
  // one) and the second action (6), together 23.
  EXPECT_EQ(unbound["scanned"], ojson::parse(R"({"texts":3,"chars":23,"chapters":1,"shots":2})"));

  // The content type plays no part: the work's product is used.
  exec("UPDATE project SET product_id = " + std::to_string(product) + " WHERE id = " + std::to_string(work));
  ojson bound = facts({{"kind", "project"}, {"project_id", work}});
  std::vector<std::string> order;
  for (const auto& item : bound["items"]) order.push_back(item["matched"].get<std::string>() + "/" + item["status"].get<std::string>());
  // Unsupported items come before found ones, and text order holds within a status: 500ml opens
  // the chapter but ends the list.
  EXPECT_EQ(order, (std::vector<std::string>{"20天/unsupported", "99元/unsupported", "30W/unsupported", "500ml/found"}));
  const ojson& price = bound["items"][1];
  EXPECT_EQ(price["label"], "镜 1 · 口播");
  // start counts code points and utf16_start counts UTF-16 units; the emoji before the price is
  // one of the former and two of the latter.
  EXPECT_EQ(price["start"], 1);
  EXPECT_EQ(price["utf16_start"], 2);
  EXPECT_EQ(price["before"], "😀");

  std::vector<std::string> keys;
  for (const auto& [k, v] : bound.items()) keys.push_back(k);
  // The order is part of the check, which works because ojson keeps members as inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"disclaimer", "limitations", "product", "sources", "scanned", "items",
                                            "total_items", "truncated", "summary"}));
  EXPECT_EQ(bound["limitations"].size(), 7u);

  struct Refusal {
    ojson scope;
    std::string code;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{{"kind", "product"}, {"product_id", product}}, "INVALID_INPUT",
       "参数无效: 事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围"},
      {{{"kind", "project"}, {"project_id", 999}}, "NOT_FOUND", "未找到: 作品 '999' 不存在"},
      {{{"kind", "chapter"}, {"chapter_id", 999}}, "NOT_FOUND", "未找到: 章节 '999' 不存在"},
      {{{"kind", "shot"}, {"shot_id", 999}}, "NOT_FOUND", "未找到: 分镜 '999' 不存在"},
  };
  for (const auto& r : refusals) expect_error(call("check_facts", {{"scope", r.scope}}), r.code, r.message);
  // For a text scope an unknown project is no error: the report just has no product. The next line
  // shows an existing project supplying its own.
  EXPECT_TRUE(facts({{"kind", "text"}, {"text", "99元"}, {"project_id", 999}})["product"].is_null());
  EXPECT_EQ(facts({{"kind", "text"}, {"text", "99元"}, {"project_id", work}})["product"]["id"], product);
}

TEST_F(FactCheck, CutAtAThousandItems) {
  std::string text;
  // One claim per piece makes 1001, one over the limit.
  for (int k = 0; k < 1001; ++k) text += "99元，";
  ojson report = facts({{"kind", "text"}, {"text", text}});
  EXPECT_EQ(report["items"].size(), 1000u);
  EXPECT_EQ(report["total_items"], 1001);
  EXPECT_EQ(report["truncated"], true);
  // The summary counts before the cut, so it agrees with total_items and not with the 1000 listed.
  EXPECT_EQ(report["summary"]["no_product"], 1001);
}

}  // namespace
}  // namespace quarnelle::testing
