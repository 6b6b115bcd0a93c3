/*
 * Tests how a novel's text is cut into titled pieces under the regex, blank and markdown rules. A
 * table fixes the expected pieces of whole texts, and the same results then serve as the reference
 * for NovelSplitter, which takes its text in parts through feed and delivers what is left on
 * finish. Further tests compare the shortcut for the built-in pattern with the engine itself and
 * check the errors for patterns that are invalid or too costly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/novels/novel_split.h"

namespace quarnelle {
namespace {

using Pieces = std::vector<std::pair<std::string, std::string>>;

// Turns pieces into plain pairs of title and text, which googletest can compare and print.
Pieces as_pairs(const std::vector<NovelPiece>& pieces) {
  Pieces out;
  for (const auto& p : pieces) out.emplace_back(p.title, p.text);
  return out;
}

// One row of the table. An empty custom stands for no pattern given, and expected lists title and
// text in the order of the novel.
struct SplitCase {
  const char* name;
  std::string text;
  std::string rule;
  std::optional<std::string> custom;
  Pieces expected;
};

// Under regex, text before the first heading becomes 开头, unless it is blank. Headings and texts
// are trimmed at their outer ends only, and headings in a row yield empty texts. A rule name that
// is not known works like regex with the built-in pattern.
TEST(NovelSplit, RulesCutTextAsSpecified) {
  // The blank rule cuts at two or more blank lines in a row; a single one is dropped inside a
  // piece. The markdown rule cuts at second-level headings if there are some, else at first-level
  // ones. Without headings it makes one piece, titled by the first 30 characters of the first line
  // with text, indentation included; if those are blank, as with 31 spaces before x, the title is
  // 正文.
  const SplitCase cases[] = {
      {"preface then two headings", "序言一段\n\n第一章 开始\n正文一\n第二章 继续\n正文二\n", "regex", {},
       {{"开头", "序言一段"}, {"第一章 开始", "正文一"}, {"第二章 继续", "正文二"}}},
      {"no preface", "第一章 开始\n正文一\n第二章 继续\n正文二", "regex", {},
       {{"第一章 开始", "正文一"}, {"第二章 继续", "正文二"}}},
      {"no heading at all", "只是一段文字\n第二行", "regex", {}, {{"开头", "只是一段文字\n第二行"}}},
      {"blank text", " \n\u3000\n", "regex", {}, {}},
      {"empty text", "", "regex", {}, {}},
      {"headings in a row and repeated", "第一章\n第一章\n内容", "regex", {},
       {{"第一章", ""}, {"第一章", "内容"}}},
      {"indented headings", "  Chapter 12: Word\nabc\n\u3000第 三 回 重逢\ndef", "regex", {},
       {{"Chapter 12: Word", "abc"}, {"第 三 回 重逢", "def"}}},
      {"lines keep their inner blank lines and indentation", "第1章\n  甲\n\n乙  \n", "regex", {},
       {{"第1章", "甲\n\n乙"}}},
      {"CRLF line ends", "第一章 甲\r\n内容\r\n\r\n第二章 乙\r\n", "regex", {},
       {{"第一章 甲", "内容"}, {"第二章 乙", ""}}},
      {"what the built-in pattern refuses",
       "chapter 1\n第１章\n第三部\nCHAPTER\n第十卷\nChapter １２\n第两百零一节", "regex", {},
       {{"开头", "chapter 1\n第１章\n第三部\nCHAPTER"}, {"第十卷", ""}, {"Chapter １２", ""},
        {"第两百零一节", ""}}},
      {"custom pattern of spaces is the built-in one", "第一章\n甲", "regex", std::string("  \t"),
       {{"第一章", "甲"}}},
      {"custom pattern matches anywhere in the line", "前言\n== 卷一 ==\n甲\n== 卷二 ==\n乙", "regex",
       std::string("卷[一二]"), {{"开头", "前言"}, {"== 卷一 ==", "甲"}, {"== 卷二 ==", "乙"}}},
      {"custom pattern matching empty lines makes empty titles", "甲\n\n乙", "regex", std::string("^$"),
       {{"开头", "甲"}, {"", "乙"}}},
      {"unknown rule ignores the custom pattern", "第一章\n甲\n== 卷一 ==\n乙", "chapters",
       std::string("卷一"), {{"第一章", "甲\n== 卷一 ==\n乙"}}},
      {"blank: one blank line stays in the chapter and is dropped", "甲一\n\n甲二\n\n\n乙一\n\n\n\n\n丙一", "blank",
       {}, {{"甲一", "甲一\n甲二"}, {"乙一", "乙一"}, {"丙一", "丙一"}}},
      {"blank: long first lines are cut to 30 characters",
       "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多余\n第二行", "blank", {},
       {{"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多余\n第二行"}}},
      {"blank: CRLF and leading blank lines", "\r\n\r\n  甲\r\n\r\n\r\n乙", "blank", {},
       {{"甲", "甲"}, {"乙", "乙"}}},
      {"blank: empty text", "", "blank", {}, {}},
      {"markdown: book title dropped, second-level headings used",
       "# 书名\n简介\n## 第一章\n甲\n### 小节\n## 第二章\n乙", "markdown", {},
       {{"开头", "简介"}, {"第一章", "甲\n### 小节"}, {"第二章", "乙"}}},
      {"markdown: only first-level headings", "# 甲\n内容一\n#乙\n# 丙\n内容二", "markdown", {},
       {{"甲", "内容一\n#乙"}, {"丙", "内容二"}}},
      {"markdown: indented heading and trailing marks", "  ##  标题 ##\n正文", "markdown", {},
       {{"标题 ##", "正文"}}},
      {"markdown: no heading gives one piece", "\n  第一行文字\n第二行\n", "markdown", {},
       {{"  第一行文字", "第一行文字\n第二行"}}},
      {"markdown: blank file gives 正文 with empty text", " \n\n", "markdown", {}, {{"正文", ""}}},
      {"markdown: first 30 characters blank", std::string(31, ' ') + "x", "markdown", {}, {{"正文", "x"}}},
  };
  for (const SplitCase& c : cases) {
    auto pieces = split_novel_chapters(c.text, c.rule, c.custom);
    ASSERT_TRUE(pieces.has_value()) << c.name << ": " << pieces.error().text;
    EXPECT_EQ(as_pairs(*pieces), c.expected) << c.name;
  }
}

// A text handed over in parts (as a long file is decoded) is cut as the
// whole text is, wherever the parts end: inside a line, between "\r" and
// "\n", inside a character, right after a heading.
TEST(NovelSplit, TextInPartsIsCutAsTheWholeText) {
  const struct {
    const char* name;
    std::string text;
    std::string rule;
    std::optional<std::string> custom;
  } cases[] = {
      {"preface, CRLF, empty chapter", "序\r\n\r\n第一章 甲\r\n\u3000\u3000天地\r\n第二章 乙\r\n第三章\r\n丙\r\n", "regex", {}},
      {"no final line end, carriage return kept", "第一章\n甲\n第二章\n乙\r", "regex", {}},
      {"heading as the last line", "前言\n第一章 末", "regex", {}},
      {"only blank lines", "\n\r\n \n\u3000\n", "regex", {}},
      {"empty", "", "regex", {}},
      {"custom pattern", "前言\n== 卷一 ==\n甲\r\n== 卷二 ==\n", "regex", std::string("卷[一二]")},
      {"blank rule", "甲一\r\n\r\n甲二\n\n\n乙一\n", "blank", {}},
      {"markdown rule", "# 书\r\n简介\n## 一\n甲\n## 二\n乙", "markdown", {}},
  };
  // Feeds the text up to each offset in ends, which must ascend, then the rest. Pieces come
  // through the callback, some of them perhaps not before finish, so the list is complete only
  // after that call.
  const auto cut_in_parts = [](const auto& c, const std::vector<std::size_t>& ends) {
    Pieces pieces;
    // The callback holds a reference to pieces, which is declared first and so outlives the
    // splitter.
    auto splitter = NovelSplitter::start(c.rule, c.custom, [&](NovelPiece&& piece) {
                      pieces.emplace_back(piece.title, piece.text);
                    }).value();
    std::size_t at = 0;
    for (const std::size_t end : ends) {
      EXPECT_TRUE(splitter.feed(std::string_view(c.text).substr(at, end - at)).has_value());
      at = end;
    }
    // When the last offset equals the text's size, this hands over an empty part, which must
    // change nothing.
    EXPECT_TRUE(splitter.feed(std::string_view(c.text).substr(at)).has_value());
    EXPECT_TRUE(splitter.finish().has_value());
    return pieces;
  };
  for (const auto& c : cases) {
    const Pieces whole = as_pairs(split_novel_chapters(c.text, c.rule, c.custom).value());
    // Both ends are included, so the first or the last part can be empty. 序 takes three bytes in
    // UTF-8, so cuts at 1 and 2 in the first case fall inside the character.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      EXPECT_EQ(cut_in_parts(c, {cut}), whole) << c.name << ", cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    // The final byte goes in with the closing feed. For the empty text the loop does not run and
    // the list stays empty.
    for (std::size_t end = 1; end < c.text.size(); ++end) every_byte.push_back(end);
    EXPECT_EQ(cut_in_parts(c, every_byte), whole) << c.name << ", byte by byte";
  }
}

// Most lines never reach the engine with the built-in pattern; the headings
// found must be the engine's own, which the same pattern given as a custom
// one (tested on every line) shows. Lines open with every kind of white space
// and with near misses.
TEST(NovelSplit, BuiltInPatternFindsWhatTheEngineFinds) {
  const std::string openings[] = {"", " ", "\t", "\u3000", "\u00A0", "\u0085", "\u1680", "\u180E", "\u2003",
                                  "\u200A", "\u200B", "\u2028", "\u202F", "\u205F", "\uFEFF", "\u3001", "「",
                                  "“", "Ｃ", "c", "C", "第", "第\u3000", "Ch", "天", "１", "\u3000\u3000第"};
  // Some rests turn into headings only with the right opening: C before "hapter 3", or 第 before
  // 一章. Others are spoilt by it.
  const std::string rests[] = {"第一章 甲", "第 12 回", "Chapter 1", "CHAPTER 2", "hapter 3", "一章", "第１章", "x", ""};
  std::string text = "开头\n";
  for (const std::string& opening : openings) {
    // The 27 openings and 9 rests give 243 candidate lines. The line of text after each keeps
    // neighbouring headings apart, so one missed heading changes both the titles and the text of
    // the piece before it.
    for (const std::string& rest : rests) text += opening + rest + "\n正文\n";
  }
  const auto builtin = split_novel_chapters(text, "regex", std::nullopt).value();
  const auto engine = split_novel_chapters(text, "regex", std::string(kBuiltinHeadingPattern)).value();
  EXPECT_EQ(as_pairs(builtin), as_pairs(engine));
  // Guards against an empty agreement, where both sides find next to no headings.
  EXPECT_GT(builtin.size(), 20u);
}

// The size counts bytes, so an edit that changes the length of the pattern has to change this
// number too.
TEST(NovelSplit, BuiltInPatternIsTheDocumentedOne) { EXPECT_EQ(kBuiltinHeadingPattern.size(), 107u); }

TEST(NovelSplit, InvalidCustomPatternNamesTheEngineError) {
  auto pieces = split_novel_chapters("第一章\n甲", "regex", std::string("(unclosed"));
  ASSERT_FALSE(pieces.has_value());
  EXPECT_EQ(pieces.error().kind, AppErrorKind::InvalidInput);
  // The prefix is the splitter's own and the rest comes from the engine, so the two are checked
  // apart.
  EXPECT_TRUE(pieces.error().text.starts_with("正则无效: ")) << pieces.error().text;
  EXPECT_NE(pieces.error().text.find("missing closing parenthesis"), std::string::npos) << pieces.error().text;
}

// A pattern with nested quantifiers backtracks exponentially on a line that
// almost matches; the engine's limits end it with a clear error instead of a hang.
TEST(NovelSplit, CatastrophicBacktrackingIsRefused) {
  // The final b keeps $ from matching. A run of n letters can be divided among the groups in
  // 2^(n-1) ways, 4 for "aaa", so trying them all for 4000 letters would not end.
  const std::string line(4000, 'a');
  const std::string text = "第一章\n" + line + "b\n";
  auto pieces = split_novel_chapters(text, "regex", std::string("^(a+)+$"));
  // The first line alone would pass, but the result is an error for the whole text, without the
  // pieces found so far.
  ASSERT_FALSE(pieces.has_value());
  EXPECT_EQ(pieces.error().kind, AppErrorKind::InvalidInput);
  EXPECT_TRUE(pieces.error().text.starts_with("正则无效: 表达式回溯过多")) << pieces.error().text;
}

// Only the text counts, not the title: "天地 玄" gives 3 because the space is left out.
TEST(NovelSplit, PreviewCountsNonWhiteSpaceCharacters) {
  const auto previews = preview_novel_chapters("第一章\n天地 玄\n第二章\n", "regex", std::nullopt).value();
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].word_count, 3);
  EXPECT_EQ(previews[1].word_count, 0);
  // Fixes the key names and their order in the JSON form of a preview.
  EXPECT_EQ(nlohmann::ordered_json(previews).dump(),
            R"([{"title":"第一章","word_count":3},{"title":"第二章","word_count":0}])");
}

}  // namespace
}  // namespace quarnelle
