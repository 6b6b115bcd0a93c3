// What the fill compares: a shot's visual kind and search terms, and a
// material's search text and visual kind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/materials/material_matching.h"

namespace quarnelle {
namespace {

using Terms = std::vector<std::string>;

TEST(SplitVisualKindAndQuery, TakesTheShotsKindOrTheBracketedOne) {
  struct Case {
    std::string visual_kind;
    std::string prompt;
    std::string kind;
    std::string query;
  };
  const Case cases[] = {
      {"", "【图表】用户增长曲线", "图表", "用户增长曲线"},
      {"", "  【 图表 】 月度销量对比  ", "图表", "月度销量对比"},
      {" 录屏 ", "【图表】用户增长", "录屏", "【图表】用户增长"},
      {"", "【图表 没有闭合", "", "【图表 没有闭合"},
      {"", "前言【图表】后文", "", "前言【图表】后文"},
      {"", "【】只有内容", "", "只有内容"},
      {"", "   ", "", ""},
  };
  for (const auto& c : cases) {
    const ShotVisualQuery split = split_visual_kind_and_query(c.visual_kind, c.prompt);
    EXPECT_EQ(split.kind, c.kind) << c.prompt;
    EXPECT_EQ(split.query, c.query) << c.prompt;
  }
}

TEST(TokenizeMaterialQuery, PairsCjkAndKeepsWordsOfTwoOrMore) {
  struct Case {
    std::string query;
    Terms terms;
  };
  const Case cases[] = {
      {"用户增长曲线", {"增长", "户增", "曲线", "用户", "长曲"}},
      {"AI 生成 PPT X9", {"ai", "ppt", "x9", "生成"}},
      {"A", {}},
      {"ab cd", {"ab", "cd"}},
      {"a b c", {}},
      {"猫", {"猫"}},
      {"猫a狗", {"狗", "猫"}},           // a single letter between ends both runs
      {"iPhone15Pro续航", {"iphone15pro", "续航"}},
      {"カメラ", {"カメ", "メラ"}},        // kana pair like ideographs
      {"增长,增长！增长", {"增长"}},        // duplicates kept once
      {"ÄRGER über", {"ärger", "über"}},  // any script's letters, lower-cased
      {"Ⅻ章", {"章"}},                    // a lone numeral letter is dropped
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_material_query(c.query), c.terms) << c.query;
}

TEST(MaterialSearchText, JoinsTheDescriptiveFieldsInLowerCase) {
  MaterialLibraryItem item;
  item.title = "Sales 图";
  item.keywords = "KW";
  item.tags = {"T1", "t2"};
  item.description = "Desc";
  item.visual_kind = "图表";
  EXPECT_EQ(material_haystack(item), "sales 图 kw t1 t2 desc 图表");
}

TEST(EffectiveVisualKind, PrefersTheStoredKindThenTheFirstKindItsWordsReveal) {
  struct Case {
    std::string stored;
    std::string title;
    std::string keywords;
    std::vector<std::string> tags;
    std::string description;
    std::string kind;
  };
  const Case cases[] = {
      {" 板书 ", "柱状图", "", {}, "", "板书"},
      {"", "界面操作演示", "", {}, "", "录屏"},
      {"", "产品", "", {"饼图"}, "", "图表"},
      {"", "讲解", "ppt 与 字幕", {}, "", "文字卡"},  // table order, not word order
      {"", "Ppt", "", {}, "", ""},                   // case-sensitive
      {"", "产品", "", {}, "曲线", ""},               // the description is not looked at
      {"", "原理示意图", "", {}, "", "示意"},
  };
  for (const auto& c : cases) {
    MaterialLibraryItem item;
    item.visual_kind = c.stored;
    item.title = c.title;
    item.keywords = c.keywords;
    item.tags = c.tags;
    item.description = c.description;
    EXPECT_EQ(effective_visual_kind(item), c.kind) << c.title;
  }
}

}  // namespace
}  // namespace quarnelle
