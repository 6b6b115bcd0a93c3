/*
 * Checks how the statute text and the enforcement guide are cut into numbered articles, and how
 * citations in free text are turned into references to them. The built-in snapshot is tested for
 * the articles and lines that citations rest on, and small made-up texts pin the rules for
 * splitting. The numeral and reference tests cover the other half of the path: a citation is read
 * into a source and a number, the pair with which an article is looked up.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/compliance/embedded_texts.h"
#include "services/compliance/statute_snapshot.h"

namespace quarnelle::compliance {
namespace {

std::vector<std::uint32_t> numbers(const std::vector<Article>& articles) {
  std::vector<std::uint32_t> out;
  for (const Article& a : articles) out.push_back(a.number);
  return out;
}

TEST(SplitStatuteSnapshot, BuiltInSnapshotHoldsTheCitedArticles) {
  const StatuteSnapshot snapshot = split_statute_snapshot(embedded::statute_snapshot_text());
  EXPECT_EQ(numbers(snapshot.statute), (std::vector<std::uint32_t>{4, 9, 11, 12, 16, 18, 25, 28}));
  EXPECT_EQ(numbers(snapshot.guide), (std::vector<std::uint32_t>{2, 5, 6, 7, 11}));

  // The lines the lexicon's citations rest on, each in its own article.
  const std::vector<std::pair<ArticleRef, std::string>> lines = {
      {{ArticleSource::Statute, 9}, "第九条　广告不得有下列情形："},
      {{ArticleSource::Statute, 9}, "（一）使用或者变相使用中华人民共和国的国旗、国歌、国徽，军旗、军歌、军徽；"},
      {{ArticleSource::Statute, 9}, "（三）使用“国家级”、“最高级”、“最佳”等用语；"},
      {{ArticleSource::Statute, 16}, "第十六条　医疗、药品、医疗器械广告不得含有下列内容："},
      {{ArticleSource::Statute, 16}, "（二）说明治愈率或者有效率；"},
      {{ArticleSource::Statute, 18}, "第十八条　保健食品广告不得含有下列内容："},
      {{ArticleSource::Statute, 18}, "保健食品广告应当显著标明“本品不能代替药物”。"},
      {{ArticleSource::Statute, 25},
       "第二十五条　招商等有投资回报预期的商品或者服务广告，应当对可能存在的风险以及风险责任承担有合理提示或者警示，并不得含有下列内容："},
      {{ArticleSource::Statute, 25},
       "（一）对未来效果、收益或者与其相关的情况作出保证性承诺，明示或者暗示保本、无风险或者保收益等，国家另有规定的除外；"},
      {{ArticleSource::Guide, 2},
       "二、本指南所称广告绝对化用语，是指《广告法》第九条第三项规定的情形，包括“国家级”“最高级”“最佳”以及与其含义相同或者近似的其他用语。"},
      {{ArticleSource::Guide, 11}, "十一、有下列情形之一的，一般不认为属于违法行为轻微或者社会危害性较小："},
      {{ArticleSource::Guide, 11},
       "（一）医疗、医疗美容、药品、医疗器械、保健食品、特殊医学用途配方食品广告中出现与疗效、治愈率、有效率等相关的绝对化用语的；"},
  };
  for (const auto& [ref, line] : lines) {
    SCOPED_TRACE(line);
    const auto article = find_article(snapshot, ref);
    ASSERT_TRUE(article.has_value());
    // Line breaks are put around both the article and the wanted line, so that just a whole line
    // matches, including the first and the last one of the article.
    EXPECT_NE(("\n" + std::string(*article) + "\n").find("\n" + line + "\n"), std::string::npos);
  }
  // The statute has an article 9 and the guide has none, so a lookup that ignored the source would
  // wrongly succeed here.
  EXPECT_FALSE(find_article(snapshot, {ArticleSource::Guide, 9}).has_value());
}

TEST(SplitStatuteSnapshot, ReadsLinesAfterTheMarkerOnly) {
  const std::string text =
      "header 第一条 ignored\r\n==== 正文开始 ====\r\n《标题》\r\n  第二条　甲\r\n乙\r\n"
      "《广告绝对化用语执法指南》第一版\r\n前言\r\n三、丙\r\n十、丁\r\n第五条　戊\r\n";
  // The 第一条 ahead of the marker is not read as an article, nor are the title and the preface
  // lines. A heading may be indented: its spaces stay in the text, while CRLF becomes a plain line
  // feed.
  const StatuteSnapshot snapshot = split_statute_snapshot(text);
  ASSERT_EQ(numbers(snapshot.statute), std::vector<std::uint32_t>{2});
  EXPECT_EQ(snapshot.statute[0].text, "  第二条　甲\n乙");
  ASSERT_EQ(numbers(snapshot.guide), (std::vector<std::uint32_t>{3, 10}));
  // Inside the guide a "第N条" line is an ordinary line.
  EXPECT_EQ(snapshot.guide[1].text, "十、丁\n第五条　戊");

  // Without the marker, or with nothing after it, the result is empty rather than a guess at where
  // the body starts.
  for (const std::string without_body : {"no marker\n第九条　x\n", "==== 正文开始"}) {
    const StatuteSnapshot empty = split_statute_snapshot(without_body);
    EXPECT_TRUE(empty.body.empty());
    EXPECT_TRUE(empty.statute.empty());
  }
}

TEST(ParseArticleNumeral, ReadsChineseNumerals) {
  // 二十八 is read as two tens plus eight. Hundreds, an empty numeral and trailing text such as 条
  // give no value.
  const std::vector<std::pair<std::u32string, std::optional<std::uint32_t>>> cases = {
      {U"九", 9},       {U"十", 10},  {U"十一", 11}, {U"二十八", 28}, {U"一百", std::nullopt},
      {U"", std::nullopt}, {U"十五条", std::nullopt}, {U"二二", 2},
  };
  for (const auto& [numeral, value] : cases) EXPECT_EQ(parse_article_numeral(numeral), value);
}

TEST(ExtractArticleRefs, FollowsTheCurrentSource) {
  using enum ArticleSource;
  // A reference with no source named before it belongs to the statute. Naming the guide switches
  // the source for what follows until the statute is named again, as in the fourth case. Paragraph
  // and item numbers are passed over, repeats are kept, and a 第 with a space after it or without a
  // closing 条 is no reference.
  const std::vector<std::pair<std::string, std::vector<ArticleRef>>> cases = {
      {"《广告法》第九条第（三）项；《广告绝对化用语执法指南》第二条", {{Statute, 9}, {Guide, 2}}},
      {"第二十八条第二款第（二）项", {{Statute, 28}}},
      {"指南第六条（五）…第六条（四）", {{Guide, 6}, {Guide, 6}}},
      {"指南第五条；《广告法》第十条", {{Guide, 5}, {Statute, 10}}},
      {"第一名、第一条、第 二条、第二", {{Statute, 1}}},
  };
  for (const auto& [text, refs] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(extract_article_refs(text), refs);
  }
}

}  // namespace
}  // namespace quarnelle::compliance
