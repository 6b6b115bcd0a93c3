// The compliance check through its command: positions, the five scopes, the
// entry list in force (custom terms, forbidden words, strict mode), ignores,
// ordering, the 1000 cut and the must-include sentences.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compliance_fixture.h"

namespace quarnelle::testing {
namespace {

class ComplianceCheck : public ComplianceTest {
 protected:
  ojson check(const ojson& scope, bool include_ignored = false) const {
    return ok("check_compliance", {{"scope", scope}, {"includeIgnored", include_ignored}});
  }
  ojson check_text(std::string_view text, const ojson& extra = ojson::object()) const {
    ojson scope = {{"kind", "text"}, {"text", text}};
    for (const auto& [k, v] : extra.items()) scope[k] = v;
    return check(scope);
  }
  static std::vector<std::string> terms(const ojson& report) {
    std::vector<std::string> out;
    for (const auto& f : report["findings"]) out.push_back(f["term"].get<std::string>() + "/" + f["severity"].get<std::string>());
    return out;
  }
  void import_terms(std::string_view text, std::string_view source = "") const {
    ok("import_custom_lexicon", {{"request", {{"text", text}, {"source", source}}}});
  }
};

TEST_F(ComplianceCheck, FindingCarriesPositionsInCharactersAndUtf16) {
  const ojson report = check_text("😀😀最好的面霜");
  ASSERT_EQ(report["findings"].size(), 1u);
  const ojson expected = ojson::parse(R"({
    "entry_id":"cat.a9.3.zui_hao","term":"最好","matched":"最好","origin":"statute_category","basis":"",
    "severity":"hint","category":"absolute","suggestions":[],"note":"","may_have_exception":true,
    "target_kind":"text","target_id":0,"field":"text","label":"输入的文字","chapter_id":null,"shot_no":null,
    "start":2,"end":4,"utf16_start":4,"utf16_end":6,"before":"😀😀","after":"的面霜"})");
  ojson finding = report["findings"][0];
  // basis, suggestions and note are the lexicon's own texts.
  finding["basis"] = "";
  finding["suggestions"] = ojson::array();
  finding["note"] = "";
  EXPECT_EQ(finding.dump(), expected.dump());
  EXPECT_EQ(report["summary"], ojson::parse(R"({"high":0,"medium":0,"hint":1})"));
  EXPECT_EQ(report["scanned"], ojson::parse(R"({"texts":1,"chars":7,"chapters":0,"shots":0})"));

  std::vector<std::string> keys;
  for (const auto& [k, v] : report.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"disclaimer", "justification_notice", "lexicon", "scanned", "findings",
                                            "total_findings", "truncated", "missing", "ignored_count",
                                            "suppressed_count", "summary", "no_findings_note"}));
}

TEST_F(ComplianceCheck, EmptyScopesAndMissingRecords) {
  const std::int64_t work = new_work("x");
  exec("UPDATE project SET title = '  ', summary = '' WHERE id = " + std::to_string(work));
  const ojson empty = check({{"kind", "project"}, {"project_id", work}});
  EXPECT_EQ(empty["scanned"]["texts"], 0);
  EXPECT_EQ(empty["truncated"], false);
  EXPECT_EQ(empty["no_findings_note"], "未发现命中词条（不代表合规）");
  EXPECT_TRUE(empty["disclaimer"].get<std::string>().starts_with("本功能是基于关键词的辅助提示"));

  struct Case {
    ojson scope;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"kind", "project"}, {"project_id", 999}}, "未找到: 作品 '999' 不存在"},
      {{{"kind", "chapter"}, {"chapter_id", 999}}, "未找到: 章节 '999' 不存在"},
      {{{"kind", "shot"}, {"shot_id", 999}}, "未找到: 分镜 '999' 不存在"},
      {{{"kind", "product"}, {"product_id", 999}}, "未找到: 商品 '999' 不存在"},
  };
  for (const auto& c : cases) expect_error(call("check_compliance", {{"scope", c.scope}}), "NOT_FOUND", c.message);
  // The text scope requires nothing to exist.
  EXPECT_EQ(check_text("最好", {{"product_id", 999}, {"project_id", 999}})["findings"].size(), 1u);
  EXPECT_EQ(call("check_compliance", {{"scope", {{"kind", "work"}}}}).kind, CommandReplyKind::argument_error);
  EXPECT_EQ(call("check_compliance", {{"scope", {{"kind", "shot"}}}}).kind, CommandReplyKind::argument_error);
}

TEST_F(ComplianceCheck, CutAtAThousandFindings) {
  import_terms("暴利");
  std::string text;
  for (int k = 0; k < 1000; ++k) text += "暴利，";
  ojson at_limit = check_text(text);
  EXPECT_EQ(at_limit["findings"].size(), 1000u);
  EXPECT_EQ(at_limit["truncated"], false);
  ojson over = check_text(text + "暴利");
  EXPECT_EQ(over["findings"].size(), 1000u);
  EXPECT_EQ(over["total_findings"], 1001);
  EXPECT_EQ(over["truncated"], true);
  EXPECT_EQ(over["summary"]["hint"], 1001);
}

TEST_F(ComplianceCheck, EntryListInForce) {
  import_terms("最\n暴利\t价格类\t\t高\n", "  平台A ");
  const std::int64_t product =
      new_product("面霜", {{"forbidden_words", R"(["", "贵价", " "])"}, {"category", "护肤"}});
  // Custom basis and category, the product's forbidden word numbered by its
  // place in the list.
  ojson report = check_text("最好的贵价面霜", {{"product_id", product}});
  ASSERT_EQ(report["findings"].size(), 3u);
  // Equal severity and start: the longer hit first.
  EXPECT_EQ(report["findings"][0]["term"], "贵价");
  EXPECT_EQ(report["findings"][0]["entry_id"], "product." + std::to_string(product) + ".forbidden.2");
  EXPECT_EQ(report["findings"][0]["basis"], "商品「面霜」的商品级禁用词（你在商品卡里设置）");
  EXPECT_EQ(report["findings"][1]["term"], "最好");
  EXPECT_EQ(report["findings"][2]["entry_id"], "custom.1");
  EXPECT_EQ(report["findings"][2]["basis"], "用户自定义词库：平台A");
  EXPECT_EQ(report["findings"][2]["category"], "custom");
  EXPECT_EQ(report["lexicon"]["custom_entries"], 2);
  EXPECT_EQ(report["lexicon"]["product_forbidden_words"], 1);
  EXPECT_EQ(report["lexicon"]["custom_source"], "平台A");
  EXPECT_EQ(check_text("暴利")["findings"][0]["category"], "价格类");

  // A work that is not a product work has no product in force.
  const std::int64_t work = new_work("小说");
  exec("UPDATE project SET product_id = " + std::to_string(product) + " WHERE id = " + std::to_string(work));
  ojson novel = check({{"kind", "project"}, {"project_id", work}});
  EXPECT_EQ(novel["lexicon"]["product_forbidden_words"], 0);
  EXPECT_EQ(novel["scanned"]["texts"], 1);

  exec("UPDATE app_config SET value = '[' WHERE key = 'compliance_custom_lexicon'");
  ojson degraded = check_text("最好 暴利");
  EXPECT_EQ(degraded["lexicon"]["custom_entries"], 0);
  EXPECT_TRUE(degraded["lexicon"]["custom_warning"].get<std::string>().starts_with("自定义词库数据已损坏（"));
  EXPECT_EQ(terms(degraded), (std::vector<std::string>{"最好/hint"}));
}

TEST_F(ComplianceCheck, StrictProductWorkWithMustIncludeSentence) {
  const std::int64_t work = new_work("保健品");
  const std::int64_t product = new_product("鱼油", {{"category", "保健食品"}, {"name", "鱼油"}});
  bind(work, product);
  const std::int64_t chapter = new_chapter(work, "第一章", "治愈率高，第一步先吃。本品不能");
  new_shot(chapter, 1, "代替药物");
  new_shot(chapter, 2, "有效率九成", "", "最好", "文字卡");
  const ojson scope = {{"kind", "project"}, {"project_id", work}};
  ojson report = check(scope);
  EXPECT_EQ(report["lexicon"]["strict_context"], true);
  EXPECT_EQ(terms(report), (std::vector<std::string>{"治愈率/high", "有效率/high", "最好/hint"}));
  EXPECT_EQ(report["suppressed_count"], 1);  // 第一步; the covered 治愈 is not counted
  EXPECT_EQ(report["scanned"]["shots"], 2);
  EXPECT_EQ(report["scanned"]["chapters"], 1);
  ASSERT_EQ(report["missing"].size(), 1u);
  EXPECT_EQ(report["missing"][0]["required_text"], "本品不能代替药物");
  EXPECT_EQ(report["missing"][0]["target_kind"], "project");
  EXPECT_EQ(report["summary"], ojson::parse(R"({"high":3,"medium":0,"hint":1})"));

  // The chapter scope never reports the sentence and is strict through the
  // work's product.
  ojson chapter_report = check({{"kind", "chapter"}, {"chapter_id", chapter}});
  EXPECT_TRUE(chapter_report["missing"].empty());
  EXPECT_EQ(terms(chapter_report)[0], "治愈率/high");
  // Outside strict mode the same entries are medium.
  EXPECT_EQ(terms(check_text("治愈率")), (std::vector<std::string>{"治愈率/medium"}));

  // Ignoring the missing sentence.
  ok("add_compliance_ignore", {{"input", {{"project_id", work}, {"target_kind", "project"}, {"target_id", work},
                                          {"term", "本品不能代替药物"}, {"reason_code", "g5_goal"}}}});
  ojson ignored = check(scope, true);
  ASSERT_EQ(ignored["missing"].size(), 1u);
  EXPECT_TRUE(ignored["missing"][0].contains("ignored"));
  EXPECT_EQ(ignored["summary"]["high"], 2);
  EXPECT_EQ(ignored["ignored_count"], 1);
  EXPECT_TRUE(check(scope)["missing"].empty());
}

TEST_F(ComplianceCheck, IgnoreRoundTrip) {
  const std::int64_t work = new_work("作品");
  const std::int64_t chapter = new_chapter(work, "章", "");
  const std::int64_t shot = new_shot(chapter, 1, "这是最好的");
  new_shot(chapter, 2, "最好的选择");
  const ojson scope = {{"kind", "chapter"}, {"chapter_id", chapter}};
  ASSERT_EQ(check(scope)["findings"].size(), 2u);

  const auto id = ok("add_compliance_ignore",
                     {{"input", {{"project_id", work}, {"target_kind", "shot"}, {"target_id", shot},
                                 {"field", "narration"}, {"term", "ＭＡＸ 最 好"}, {"reason_code", "other"},
                                 {"reason_text", "试"}}}});
  // A different term: nothing ignored.
  EXPECT_EQ(check(scope)["ignored_count"], 0);
  const auto second = ok("add_compliance_ignore",
                         {{"input", {{"project_id", work}, {"target_kind", "shot"}, {"target_id", shot},
                                     {"field", "narration"}, {"term", "最 好"}, {"reason_code", "g6_name"},
                                     {"reason_text", "商标"}}}});
  EXPECT_NE(id, second);
  ojson without = check(scope);
  EXPECT_EQ(without["findings"].size(), 1u);
  EXPECT_EQ(without["findings"][0]["shot_no"], 2);
  EXPECT_FALSE(without["findings"][0].contains("ignored"));
  EXPECT_EQ(without["ignored_count"], 1);
  EXPECT_EQ(without["summary"]["hint"], 1);

  ojson with = check(scope, true);
  ASSERT_EQ(with["findings"].size(), 2u);
  EXPECT_EQ(with["findings"][0]["ignored"], (ojson{{"id", second}, {"reason_code", "g6_name"}, {"reason_text", "商标"}}));
  EXPECT_EQ(with["findings"][0]["label"], "镜 1 · 口播");
  EXPECT_EQ(with["summary"]["hint"], 1);
  // The text scope never applies ignores.
  EXPECT_EQ(check_text("这是最好的", {{"project_id", work}})["ignored_count"], 0);
}

TEST_F(ComplianceCheck, ProductScopeAndInfo) {
  const std::int64_t product = new_product("最好面霜", {{"specs", R"([{"key":"容量","value":"顶级"}])"},
                                                          {"hashtags", R"(["最强"])"}});
  new_point(product, "唯一配方", "", false);
  ojson report = check({{"kind", "product"}, {"product_id", product}});
  std::vector<std::string> labels;
  for (const auto& f : report["findings"]) labels.push_back(f["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"参数 1", "话题 1", "卖点 1（已停用）", "商品名称"}));

  ojson info = ok("get_compliance_info");
  ASSERT_EQ(info["reason_codes"].size(), 10u);
  EXPECT_EQ(info["reason_codes"][9], ojson::parse(R"({"code":"other","article":"其他","label":"其他（须填写理由）","quote":""})"));
  EXPECT_EQ(info["rule_count"], 1);
  EXPECT_EQ(info["lexicon"]["strict_context"], false);
  for (const auto& rule : info["boundary_rules"]) {
    EXPECT_FALSE(rule.contains("except_next_any") && rule["except_next_any"].empty());
    if (rule["id"] == "b.dedupe.zhi_yu_lv") EXPECT_EQ(rule["covered_by_term"], "治愈率");
    if (rule["id"] == "b.time.zui") EXPECT_FALSE(rule.contains("covered_by_term"));
  }
}

}  // namespace
}  // namespace quarnelle::testing
