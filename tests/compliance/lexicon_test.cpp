/*
 * Checks the loading of the built-in lexicon by parsing the embedded JSON, changing a copy and
 * comparing the error text that load_lexicon returns for it. Two stages are told apart: schema
 * errors end the parse with a position, while self-check failures are collected and joined into
 * one message. The expected texts name real ids, counts and line numbers of the embedded data, so
 * an edit to that data can call for changes here. The last test covers LexiconCell, which runs its
 * loader once and keeps the result, success or failure, for later callers and threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/compliance/embedded_texts.h"
#include "services/compliance/lexicon.h"

namespace quarnelle::compliance {
namespace {

using Json = nlohmann::ordered_json;

// Parses anew on each call, so a change made for one case cannot reach the next. The ordered type
// keeps the members in file order, on which the expected line numbers depend.
Json builtin_json() { return Json::parse(embedded::builtin_lexicon_json()); }

// Folds success into "(loaded)", so one string comparison covers both passing and failing cases.
std::string load_failure(const Json& doc, std::string_view snapshot = embedded::statute_snapshot_text()) {
  const auto loaded = load_lexicon(doc.dump(), snapshot);
  return loaded ? std::string("(loaded)") : loaded.error();
}

// The reference points into the document itself, so assigning through it edits the copy. Appending
// to the entries may move them and leave it dangling. An unknown id throws, so a case whose entry
// was renamed fails instead of changing nothing.
Json& entry_with_id(Json& doc, std::string_view id) {
  for (Json& e : doc["entries"]) {
    if (e["id"] == id) return e;
  }
  throw std::runtime_error("no entry " + std::string(id));
}

// Returns the first match, which matters once a case has given two rules the same id.
Json& boundary_rule_with_id(Json& doc, std::string_view id) {
  for (Json& r : doc["boundary_rules"]) {
    if (r["id"] == id) return r;
  }
  throw std::runtime_error("no boundary rule " + std::string(id));
}

// A valid statute_category entry to append.
Json category_entry(std::string id, std::string term) {
  // Meets the self-check's demands for this origin: the basis holds the mark 归纳近似词 and an article
  // found in the snapshot, and there is a note. A failure in a case that uses it therefore comes
  // from what the case adds or changes.
  return Json{{"id", std::move(id)},
              {"term", std::move(term)},
              {"origin", "statute_category"},
              {"basis", "《广告法》第九条第（三）项——归纳近似词：测试"},
              {"severity", "hint"},
              {"category", "absolute"},
              {"note", "测试用词条。"}};
}

// Builds suggestions of an exact number of characters, for the limit of 50.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += unit;
  return out;
}

// Pins the embedded data by its counts, so adding or removing an entry or rule means updating
// these numbers too.
TEST(BuiltinLexicon, PassesItsSelfCheckAndIsSharedOnce) {
  const auto loaded = load_builtin_lexicon();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->version, 7u);
  EXPECT_EQ(loaded->entries.size(), 42u);
  EXPECT_EQ(loaded->rules.size(), 1u);
  EXPECT_EQ(loaded->boundary_rules.size(), 8u);
  EXPECT_EQ(loaded->statute.verified_on, "2026-10-10");
  // Index 6 follows the order of the JSON file; an entry inserted before it would shift this check
  // to another one.
  EXPECT_EQ(loaded->entries[6].strict_severity, Severity::High);
  // Entries used just in strict contexts, counted through the bool member strict_only as the
  // predicate.
  EXPECT_EQ(std::ranges::count_if(loaded->entries, &LexiconEntry::strict_only), 7);

  const auto first = get_builtin_lexicon();
  const auto second = get_builtin_lexicon();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
}

// Shared by two tests that read failure differently: the self-check test compares the whole text,
// the schema test just the beginning of what follows its prefix.
struct MutationCase {
  const char* name;
  std::function<void(Json&)> mutate;
  std::string failure;  // the whole text; "(loaded)" when the copy must pass
};

// Changes the valid lexicon in one way per case and compares the entire message, so an additional
// failure shows up as well as a missing one. Cases that end in "(loaded)" mark the permitted side
// of a rule.
TEST(BuiltinLexicon, MutatedCopiesFailWithExactMessages) {
  const std::string p = "内置词库校验失败：";
  // One change can have several results. Emptying the entries also leaves the boundary rule
  // b.dedupe.zhi_yu_lv pointing at an entry that no longer exists, so both failures are expected,
  // joined by ；.
  const std::vector<MutationCase> cases = {
      {"version", [](Json& d) { d["version"] = 6; }, p + "词库版本 6 与代码约定的 7 不一致"},
      {"two failures join in check order",
       [](Json& d) {
         // The checks go on after a failure: the wrong version and the blank guide URL are both
         // reported, in the order of the checks.
         d["version"] = 6;
         d["guide"]["url"] = " ";
       },
       p + "词库版本 6 与代码约定的 7 不一致；guide 来源信息不完整（名称 / URL / 核对日期必填）"},
      {"empty revision is allowed", [](Json& d) { d["statute"]["revision"] = ""; }, "(loaded)"},
      {"no entries",
       [](Json& d) { d["entries"] = Json::array(); },
       p + "词库没有任何词条；边界规则 b.dedupe.zhi_yu_lv：covered_by 指向的词条 st.a16.2.cure_rate 不存在"},
      {"optional lists may be absent",
       [](Json& d) {
         // Absent lists count as empty, unlike the statute object, whose absence fails the parse.
         d.erase("rules");
         d.erase("boundary_rules");
       },
       "(loaded)"},
      {"category basis cites an article outside the snapshot",
       [](Json& d) { entry_with_id(d, "cat.a9.3.zui_hao")["basis"] = "《广告法》第十条——归纳近似词：测试"; },
       p + "词条「最好」(cat.a9.3.zui_hao)：basis 引用的《广告法》第10条在快照里找不到（只能引用快照里核对过原文的条款）"},
      {"category basis without the maker's mark or an article",
       [](Json& d) { entry_with_id(d, "cat.a9.3.zui_hao")["basis"] = "广告法"; },
       p + "词条「最好」(cat.a9.3.zui_hao)：statute_category 的 basis 必须点明「归纳近似词」；"
           "词条「最好」(cat.a9.3.zui_hao)：basis 没有可核对的“第N条”条号"},
      {"category entry without note",
       [](Json& d) { entry_with_id(d, "cat.a9.3.zui_hao").erase("note"); },
       p + "词条「最好」(cat.a9.3.zui_hao)：statute_category 必须带 note（说明归纳依据与常见误报）"},
      {"statute word not in the cited article",
       [](Json& d) { entry_with_id(d, "st.a9.3.national")["basis"] = "《广告法》第四条；指南第九条"; },
       p + "词条「国家级」(st.a9.3.national)：「国家级」没有在 basis 所引的《广告法》第4条里逐字出现；"
           "词条「国家级」(st.a9.3.national)：basis 引用的指南第9条在快照里找不到"},
      {"statute word not in the snapshot",
       [](Json& d) { entry_with_id(d, "st.a9.3.national")["term"] = "国际级"; },
       p + "词条「国际级」(st.a9.3.national)：statute_text 词没有在法条快照里逐字出现"},
      {"note cites an article outside the snapshot",
       [](Json& d) { entry_with_id(d, "st.a9.3.best")["note"] = "参见指南第三条。"; },
       p + "词条「最佳」(st.a9.3.best)：note 引用的指南第3条在快照里找不到（只能引用快照里核对过原文的条款）"},
      {"full-width duplicate after its half-width form",
       [](Json& d) {
         // Both terms become the same key once width and case are folded. The first keeps its
         // place and the later one is reported.
         d["entries"].push_back(category_entry("cat.t.abc", "abc"));
         d["entries"].push_back(category_entry("cat.t.abc_wide", "ＡＢＣ"));
       },
       p + "词条「ＡＢＣ」(cat.t.abc_wide)：词重复（规范化后相同）"},
      {"term of zero-width characters",
       [](Json& d) { d["entries"].push_back(category_entry("cat.t.zw", "\u200B\u2060")); },
       p + "词条「\u200B\u2060」(cat.t.zw)：词规范化后为空"},
      {"blank and repeated ids",
       [](Json& d) {
         // The id is repeated on purpose with a new term, so the duplicate-id check fires without
         // the duplicate-term check.
         d["entries"].push_back(category_entry(" ", "测试甲"));
         d["entries"].push_back(category_entry("cat.a9.3.zui_hao", "测试乙"));
       },
       p + "词条「测试甲」( )：id 为空；词条「测试乙」(cat.a9.3.zui_hao)：id 重复"},
      {"suggestion of exactly 50 characters",
       [](Json& d) { entry_with_id(d, "st.a9.3.best")["suggestions"] = {repeat("好", 50)}; },
       "(loaded)"},
      {"suggestions of 51 characters and blank, one message",
       [](Json& d) { entry_with_id(d, "st.a9.3.best")["suggestions"] = {repeat("好", 51), "\u3000"}; },
       p + "词条「最佳」(st.a9.3.best)：建议文字不能为空或超过 50 字"},
      {"30 category entries",
       [](Json& d) {
         // Two more reach exactly the limit of 30, so the embedded file holds 28 such entries; the
         // next case adds three and fails with 31.
         d["entries"].push_back(category_entry("cat.t.1", "测试一"));
         d["entries"].push_back(category_entry("cat.t.2", "测试二"));
       },
       "(loaded)"},
      {"31 category entries",
       [](Json& d) {
         // The text serves as id and term alike, which keeps both unique.
         for (const char* t : {"测试一", "测试二", "测试三"}) d["entries"].push_back(category_entry(t, t));
       },
       p + "statute_category 词条 31 条，超过上限 30"},
      {"strict severity lower than severity",
       [](Json& d) { entry_with_id(d, "st.a16.2.cure_rate")["strict_severity"] = "hint"; },
       p + "词条「治愈率」(st.a16.2.cure_rate)：strict_severity 不得低于 severity"},
      {"strict_only outside its bounds",
       [](Json& d) { entry_with_id(d, "st.a9.3.best")["strict_only"] = true; },
       p + "词条「最佳」(st.a9.3.best)：strict_only 只能用于 statute_category（归纳近似词）；"
           "词条「最佳」(st.a9.3.best)：strict_only 词条的类别必须是 efficacy"},
      {"strict_only entry with strict_severity",
       [](Json& d) { entry_with_id(d, "cat.a16.1.gen_zhi")["strict_severity"] = "high"; },
       p + "词条「根治」(cat.a16.1.gen_zhi)：strict_only 词条的 severity 必须为 high，且不写 strict_severity"},
      {"category outside the whitelist",
       [](Json& d) { entry_with_id(d, "cat.a9.3.zui_hao")["category"] = "superlative"; },
       p + "词条「最好」(cat.a9.3.zui_hao)：类别「superlative」不在白名单 [\"absolute\", \"investment\", "
           "\"efficacy\", \"emblem\"]"},
      {"custom origin",
       [](Json& d) { entry_with_id(d, "st.a9.3.best")["origin"] = "custom"; },
       p + "词条「最佳」(st.a9.3.best)：内置词库不得放 custom 词条（自定义词走导入）"},
      {"must-include rule shares an entry id, boundary rule may",
       [](Json& d) {
         // Ids are shared between entries and must-include rules, but boundary rules have a space
         // of their own. Both collisions are made here and just the first appears in the expected
         // text.
         d["rules"][0]["id"] = "st.a9.3.best";
         boundary_rule_with_id(d, "b.time.zui")["id"] = "st.a9.3.highest";
       },
       p + "规则 st.a9.3.best：id 与其它词条 / 规则重复"},
      {"must-include rule of unknown kind and empty conditions",
       [](Json& d) {
         // Two faults in one rule give two messages. The list keeps a valid 保健食品 beside the empty
         // string, so a single blank condition is enough to fail.
         d["rules"][0]["kind"] = "must_avoid";
         d["rules"][0]["applies_when_category_contains"] = {"保健食品", ""};
       },
       p + "规则 rule.a18.health_food_disclaimer：未知规则类型「must_avoid」；"
           "规则 rule.a18.health_food_disclaimer：适用品类条件不能为空"},
      {"required text not in the snapshot",
       [](Json& d) { d["rules"][0]["required_text"] = "本品不能代替食物"; },
       p + "规则 rule.a18.health_food_disclaimer：required_text 没有在法条快照里逐字出现"},
      {"required text not in the cited article",
       [](Json& d) { d["rules"][0]["basis"] = "《广告法》第十六条"; },
       p + "规则 rule.a18.health_food_disclaimer：「本品不能代替药物」没有在 basis 所引的《广告法》第16条里逐字出现"},
      {"boundary rule basics",
       [](Json& d) {
         // The emptied basis and the blank exclusion word belong to this rule; the repeated id
         // comes from renaming another rule to match it, so the third message also carries
         // b.time.zui.
         Json& r = boundary_rule_with_id(d, "b.time.zui");
         r["basis"] = "";
         r["next_any"] = {"近", " "};
         boundary_rule_with_id(d, "b.vfx.te_xiao")["id"] = "b.time.zui";
       },
       p + "边界规则 b.time.zui：id / term / basis 不能为空；边界规则 b.time.zui：排除词不能为空；"
           "边界规则 b.time.zui：id 重复"},
      {"boundary rule without lists",
       [](Json& d) { boundary_rule_with_id(d, "b.time.zui").erase("next_any"); },
       p + "边界规则 b.time.zui：next_any 与 prev_any 不能同时为空"},
      {"boundary rule note cites an article outside the snapshot",
       [](Json& d) { boundary_rule_with_id(d, "b.time.zui")["note"] = "见《广告法》第八条"; },
       p + "边界规则 b.time.zui：note 引用的《广告法》第8条在快照里找不到（只能引用快照里核对过原文的条款）"},
      {"continuations that do not extend their base",
       [](Json& d) {
         // A continuation must begin with a listed word and be longer than it. 系统 passes because
         // it extends 系; 系 itself is not longer, and 电视 starts differently.
         boundary_rule_with_id(d, "b.genre.zhi_yu_xi")["except_next_any"] = {"系统", "系", "电视"};
         // The full-width ．． is accepted and !! is not. This rule is changed second but reported
         // first, since messages follow the order of rules in the document.
         boundary_rule_with_id(d, "b.vfx.te_xiao_prev_verb")["prev_only_except_next_any"] = {"．．", "!!"};
       },
       p + "边界规则 b.vfx.te_xiao_prev_verb：prev_only_except_next_any「!!」必须以某个 prev_only_if_next_any "
           "开头且比它长；边界规则 b.genre.zhi_yu_xi：except_next_any「系」必须以某个 next_any 开头且比它长；"
           "边界规则 b.genre.zhi_yu_xi：except_next_any「电视」必须以某个 next_any 开头且比它长"},
      {"prev_only_if_next_any without prev_any",
       [](Json& d) { boundary_rule_with_id(d, "b.time.zui")["prev_only_if_next_any"] = {"了"}; },
       p + "边界规则 b.time.zui：prev_only_if_next_any 只约束按 prev_any 的排除，没有 prev_any 时用不上"},
      {"de-duplication continuation longer than the covered term",
       [](Json& d) { boundary_rule_with_id(d, "b.dedupe.zhi_yu_lv")["next_any"] = {"率", "率高"}; },
       p + "边界规则 b.dedupe.zhi_yu_lv：covered_by 要求「治愈」+ 后接（或前接 +「治愈」）正好等于词条 "
           "st.a16.2.cure_rate 的「治愈率」"},
      {"de-duplication naming a missing entry",
       [](Json& d) {
         // With the target entry missing, the checks that compare against it are skipped:
         // except_next_any, refused in the next case, brings no message here.
         Json& r = boundary_rule_with_id(d, "b.dedupe.zhi_yu_lv");
         r["covered_by"] = "st.nope";
         r["except_next_any"] = {"率高"};
       },
       p + "边界规则 b.dedupe.zhi_yu_lv：covered_by 指向的词条 st.nope 不存在"},
      {"de-duplication with continuation lists",
       [](Json& d) {
         // The existing 率 still gives 治愈 + 率 = 治愈率, but the new prev_any gives 治 + 治愈, which is
         // not the covered term. The three continuation lists are then refused one by one, as a
         // de-duplication rule may not have them.
         Json& r = boundary_rule_with_id(d, "b.dedupe.zhi_yu_lv");
         r["except_next_any"] = {"率高"};
         r["prev_any"] = {"治"};
         r["prev_only_if_next_any"] = {"了"};
         r["prev_only_except_next_any"] = {"了吧"};
       },
       p + "边界规则 b.dedupe.zhi_yu_lv：covered_by 要求「治愈」+ 后接（或前接 +「治愈」）正好等于词条 "
           "st.a16.2.cure_rate 的「治愈率」；边界规则 b.dedupe.zhi_yu_lv：去重规则（covered_by）不写 except_next_any；"
           "边界规则 b.dedupe.zhi_yu_lv：去重规则（covered_by）不写 prev_only_if_next_any；"
           "边界规则 b.dedupe.zhi_yu_lv：去重规则（covered_by）不写 prev_only_except_next_any"},
      {"de-duplication deferring to a strict-only entry",
       [](Json& d) {
         // The added 疗 entry is not strict-only while the covered one is. Were the rule accepted,
         // 疗 before 效 would be dropped in ordinary contexts, where the covering entry is switched
         // off, and nothing would be reported.
         Json e = category_entry("cat.t.liao", "疗");
         e["category"] = "efficacy";
         d["entries"].push_back(e);
         // 疗 + 效 spells the covered term exactly, so the strict-only objection is the single
         // failure left.
         d["boundary_rules"].push_back(Json{{"id", "b.t.liao"},
                                            {"term", "疗"},
                                            {"next_any", {"效"}},
                                            {"basis", "测试"},
                                            {"covered_by", "cat.a16.1.liao_xiao"}});
       },
       p + "边界规则 b.t.liao：covered_by 的词条 cat.a16.1.liao_xiao 只在严格语境启用，不能用来给平时也检的词去重"},
      {"de-duplication in full-width form", [](Json& d) { boundary_rule_with_id(d, "b.dedupe.zhi_yu_lv")["next_any"] = {" 率"}; },
       "(loaded)"},
  };
  for (const MutationCase& c : cases) {
    // Adds the case name to any failure below, since the expected texts alone are hard to trace
    // back.
    SCOPED_TRACE(c.name);
    Json doc = builtin_json();
    c.mutate(doc);
    EXPECT_EQ(load_failure(doc), c.failure);
  }
}

// Covers errors found while the JSON is being read into its types. They carry a different prefix
// from the self-check's and stop at the first problem.
TEST(BuiltinLexicon, SchemaViolationsFailTheParseBeforeAnyCheck) {
  // The reader's description; the parse failure always ends with the line and
  // column of the offending value (of the object, for a missing key).
  const std::vector<MutationCase> cases = {
      {"unknown entry key",
       [](Json& d) {
         d["version"] = 6;  // would fail the self-check, which must not run
         entry_with_id(d, "st.a9.3.best")["colour"] = "red";
       },
       "unknown field \"colour\", expected one of \"id\", \"term\", \"origin\", \"basis\", \"severity\", "
       "\"strict_severity\", \"category\", \"suggestions\", \"note\", \"strict_only\" at line 48 column 21"},
      {"missing severity", [](Json& d) { entry_with_id(d, "st.a9.3.best").erase("severity"); },
       "missing field \"severity\" at line 36 column 5"},
      {"unknown severity", [](Json& d) { entry_with_id(d, "st.a9.3.best")["severity"] = "urgent"; },
       "unknown variant \"urgent\", expected one of \"hint\", \"medium\", \"high\" at line 41 column 26"},
      {"version with a fraction", [](Json& d) { d["version"] = 7.0; },
       "invalid type: floating point `7.0`, expected u32 at line 2 column 16"},
      {"negative version", [](Json& d) { d["version"] = -7; },
       "invalid value: integer `-7`, expected u32 at line 2 column 15"},
      {"suggestion not a string", [](Json& d) { entry_with_id(d, "st.a9.3.best")["suggestions"][1] = 3; },
       "invalid type: integer `3`, expected a string at line 45 column 9"},
      {"list that is not a list", [](Json& d) { d["boundary_rules"][0]["next_any"] = "步"; },
       "invalid type: string \"步\", expected a list"},
      {"unknown boundary key", [](Json& d) { d["boundary_rules"][0]["next"] = Json::array(); },
       "unknown field \"next\", expected one of \"id\", \"term\", \"next_any\", \"prev_any\", \"basis\", "
       "\"note\", \"except_next_any\", \"covered_by\", \"prev_only_if_next_any\", \"prev_only_except_next_any\""},
      {"missing statute", [](Json& d) { d.erase("statute"); }, "missing field \"statute\" at line 1 column 1"},
  };
  for (const MutationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json doc = builtin_json();
    c.mutate(doc);
    // The two-space layout fixes the line and column numbers in the expected texts. They count
    // from the top of the document, so embedded entries added before st.a9.3.best would move them.
    const auto loaded = load_lexicon(doc.dump(2), embedded::statute_snapshot_text());
    ASSERT_FALSE(loaded.has_value());
    // A prefix is compared because some cases leave out the position; the next line checks that
    // one is given anyway.
    EXPECT_TRUE(loaded.error().starts_with("词库 JSON 解析失败：" + c.failure)) << loaded.error();
    EXPECT_NE(loaded.error().find(" at line "), std::string::npos) << loaded.error();
  }

  const std::string text(embedded::builtin_lexicon_json());
  const std::string repeated_key = "{\"version\": 7," + text.substr(1);
  const auto duplicate = load_lexicon(repeated_key, embedded::statute_snapshot_text());
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_TRUE(duplicate.error().starts_with("词库 JSON 解析失败：duplicate key \"version\" at line 2"))
      << duplicate.error();

  // Cutting the text at 200 bytes leaves the JSON unclosed. What exactly the parser meets there
  // depends on the data, so just the prefix and the presence of a position are checked.
  const auto syntax = load_lexicon(text.substr(0, 200), embedded::statute_snapshot_text());
  ASSERT_FALSE(syntax.has_value());
  EXPECT_TRUE(syntax.error().starts_with("词库 JSON 解析失败：")) << syntax.error();
  EXPECT_NE(syntax.error().find(" at line "), std::string::npos) << syntax.error();
}

// A snapshot without its body marker yields no articles, so the lexicon is refused even though its
// own JSON is valid. Statute words fail for lack of the wording and category entries for lack of
// the cited article.
TEST(BuiltinLexicon, SnapshotWithoutBodyFailsEveryCitation) {
  const std::string failure = load_failure(builtin_json(), "no marker here");
  EXPECT_TRUE(failure.starts_with("内置词库校验失败：词条「国家级」(st.a9.3.national)：statute_text 词没有在法条快照里逐字出现；"))
      << failure;
  EXPECT_NE(failure.find("词条「最好」(cat.a9.3.zui_hao)：basis 引用的《广告法》第9条在快照里找不到"), std::string::npos);
}

TEST(LexiconCell, LoadsOnceAndKeepsItsFailure) {
  // Counts loader runs; the cell is asked three times and must answer from its stored failure
  // after the first.
  std::atomic<int> loads = 0;
  LexiconCell failing([&]() -> std::expected<LexiconDoc, std::string> {
    ++loads;
    return std::unexpected(std::string("内置词库校验失败：词库没有任何词条"));
  });
  for (int k = 0; k < 3; ++k) {
    const auto result = failing.get();
    ASSERT_FALSE(result.has_value());
    // The loader's plain string comes out as an application error of kind Custom, with its text
    // unchanged.
    EXPECT_EQ(result.error().kind, AppErrorKind::Custom);
    EXPECT_EQ(result.error().text, "内置词库校验失败：词库没有任何词条");
  }
  EXPECT_EQ(loads, 1);

  std::atomic<int> builtin_loads = 0;
  LexiconCell shared([&] {
    ++builtin_loads;
    return load_builtin_lexicon();
  });
  // Sized before the threads start, so each writes to its own slot and the vector needs no lock.
  std::vector<const LexiconDoc*> seen(8, nullptr);
  {
    // The inner block is what ends the race: leaving it destroys the jthreads, which joins them,
    // so the checks below read finished results.
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      // k is captured by value because the loop goes on changing it; the cell and the vector are
      // captured by reference and outlive the threads.
      threads.emplace_back([&, k] { seen[k] = *shared.get(); });
    }
  }
  EXPECT_EQ(builtin_loads, 1);
  // Compares addresses, not contents: all eight threads must have been given the same document.
  for (const LexiconDoc* doc : seen) EXPECT_EQ(doc, seen[0]);
}

}  // namespace
}  // namespace quarnelle::compliance
