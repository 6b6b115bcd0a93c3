// The writing context: sections, budgets, the previous chapter's ending, the
// head-and-tail cut and the writing style.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/writing_context.h"
#include "shared/unicode.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

// Counts pieces, not bytes: repeat("字", 1799) is 1799 characters but 5397 bytes of UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class ContextTest : public AiTest {
 protected:
  // A failed build is recorded here and returned as an empty string. A missing work also gives an
  // empty string, but as a success, so only the expectation here tells the two apart.
  std::string context(const ContextOptions& options) {
    auto built = build_writing_context(app.state(), options);
    EXPECT_TRUE(built) << built.error().text;
    return built ? *built : std::string();
  }
};

// Title, genre and synopsis are trimmed, and an empty genre or synopsis takes its separator or
// line with it. With std::nullopt for the chapter, no chapter sections are added.
TEST_F(ContextTest, BareWorkGivesTheHeaderAloneAndAMissingWorkNothing) {
  auto work = add_work(" 青石记 ");
  EXPECT_EQ(context(chapter_context_options(work, std::nullopt)), "【作品】《青石记》");
  auto full = add_work("书", "novel", " 玄幻 ", " 少年与剑 ");
  EXPECT_EQ(context(bible_context_options(full, 6)), "【作品】《书》 · 玄幻\n简介：少年与剑");
  EXPECT_EQ(context(chapter_context_options(9999, std::nullopt)), "");
}

// The rows cover each line form: the role in brackets, the one-liner after a colon, details after
// ｜ and joined by ；, traits joined by a slash. An empty field drops its label and punctuation too.
TEST_F(ContextTest, StoryBibleSheetsKeepTheirBudgetAndLineForms) {
  auto work = add_work("书");
  exec(fmt::format("INSERT INTO character (project_id, name, role, personality, traits) "
                   "VALUES ({0}, '林夜', '主角', '冷静', '[\"剑修\",\"孤僻\"]')",
                   work));
  exec(fmt::format("INSERT INTO character (project_id, name, one_liner, appearance, relations, notes) "
                   "VALUES ({0}, '苏晚', ' 药师 ', '白衣', '林夜的师姐', '怕黑')",
                   work));
  // Adds 18 plain characters to the two above, 20 in all, which is more than the limit of 12 used
  // below.
  for (int i = 3; i <= 20; ++i) add_character(work, fmt::format("路人{}", i));
  exec(fmt::format("INSERT INTO worldbuilding (project_id, category, term, description) VALUES ({0}, '', '青石镇', "
                   "'边陲小镇'), ({0}, '势力', '天剑宗', '')",
                   work));
  // Inserted in reverse, so the expected text proves that the timeline is sorted by order_index.
  exec(fmt::format("INSERT INTO timeline (project_id, time_label, event, order_index) VALUES ({0}, '十年前', '宗门覆灭', 1), "
                   "({0}, '序章', ' 归镇 ', 0)",
                   work));
  auto text = context(bible_context_options(work, 12));
  std::string expected =
      "【作品】《书》\n\n【设定集·角色】\n"
      "- 林夜（主角）｜性格 冷静；标签 剑修/孤僻\n"
      "- 苏晚：药师｜外貌 白衣；关系 林夜的师姐；备注 怕黑\n";
  // Twelve characters fit: the two detailed ones and 路人3 to 路人12. The world and timeline entries
  // still appear after them, so they do not draw on the same twelve.
  for (int i = 3; i <= 12; ++i) expected += fmt::format("- 路人{}\n", i);
  expected +=
      "【设定集·世界观】\n- 青石镇：边陲小镇\n- 天剑宗（势力）\n"
      "【设定集·时间线】\n- 序章：归镇\n- 十年前：宗门覆灭";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(context(bible_context_options(work, 0)), "【作品】《书》");
}

TEST_F(ContextTest, PrecedingChaptersByPosition) {
  auto work = add_work("书");
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 5; ++i)
    ids.push_back(add_chapter(work, fmt::format("第{}章", i), fmt::format("正文{}", i), i, fmt::format("章纲{}", i),
                              i == 1 ? "摘要一" : ""));
  struct Case {
    std::size_t writing;  // index of the chapter being written
    std::string expected;
  };
  // The chapter just before the one being written is quoted by its ending and is not in the
  // numbered list; older ones are listed with their summary. So the third chapter sees 第1章 as item
  // 1 and the text of 第2章, while the first sees only its own outline.
  const Case cases[] = {
      {0, "【作品】《书》\n\n【本章章纲】章纲1"},
      {1, "【作品】《书》\n\n【前文脉络】上一章「第1章」结尾：\n正文1\n\n【本章章纲】章纲2"},
      {2, "【作品】《书》\n\n【前文脉络】\n1. 第1章 — 摘要一\n上一章「第2章」结尾：\n正文2\n\n【本章章纲】章纲3"},
  };
  for (const auto& c : cases) EXPECT_EQ(context(chapter_context_options(work, ids[c.writing])), c.expected);

  // An id outside the work: every chapter is earlier, no outline section.
  auto other = context(chapter_context_options(work, 424242));
  // 第4章 has no summary, so its line ends after the title without a dash.
  EXPECT_TRUE(other.find("4. 第4章\n上一章「第5章」结尾：\n正文5") != std::string::npos) << other;
  EXPECT_EQ(other.find("【本章章纲】"), std::string::npos);
}

TEST_F(ContextTest, PreviousChapterEndingSummaryOutlineOrNothing) {
  auto work = add_work("书");
  struct Case {
    std::string content, summary, outline;
    std::string section;  // what follows 【前文脉络】 and the first chapter's line
  };
  // 3000 characters, of which the last 1800 are kept: 1799 of 字 and the final 尾, with …… marking
  // the cut.
  const std::string cjk3000 = repeat("字", 2999) + "尾";
  // Each 字 counts as one token and four letters as one, so 1700 + 400 / 4 = 1800. The text is 2100
  // characters long and still uncut, which shows that the limit is measured in tokens.
  const std::string mixed = repeat("字", 1700) + repeat("a", 400);  // exactly 1800 tokens
  // Tried in this order: the ending of the text, the summary, the outline. Text made only of
  // blanks counts as empty.
  const Case cases[] = {
      {cjk3000, "", "", "上一章「前」结尾：\n……" + repeat("字", 1799) + "尾"},
      {mixed, "", "", "上一章「前」结尾：\n" + mixed},
      {"  ", "前情", "", "上一章「前」摘要：前情"},
      {"", "", " 只有章纲 ", "上一章「前」章纲：只有章纲"},
      {"", "", "", ""},  // the whole section goes, the earlier summary too
  };
  for (const auto& c : cases) {
    exec("DELETE FROM chapter");
    add_chapter(work, "早", "x", 0, "", "早先的摘要");
    // add_chapter takes the outline before the summary, the reverse of the order in Case.
    add_chapter(work, "前", c.content, 1, c.outline, c.summary);
    auto now = add_chapter(work, "今", "", 2);
    auto text = context(chapter_context_options(work, now));
    if (c.section.empty()) {
      EXPECT_EQ(text, "【作品】《书》");
    } else {
      EXPECT_EQ(text, "【作品】《书》\n\n【前文脉络】\n1. 早 — 早先的摘要\n" + c.section);
    }
  }
}

TEST(CutHeadTail, KeepsTwoThirdsOfTheHeadAndTheRestOfTheTail) {
  const std::string marker = "\n……（中间略）……\n";
  struct Case {
    std::size_t length, limit, head, tail;
  };
  // The head is two thirds of the limit rounded down and the tail is the remainder: for 4000, 2666
  // and 1334. The marker comes on top of the limit. A tail of 0 stands for a text that fits and is
  // returned unchanged.
  const Case cases[] = {{4000, 4000, 4000, 0}, {4001, 4000, 2666, 1334}, {6001, 6000, 4000, 2000},
                        {9000, 8000, 5333, 2667}};
  for (const auto& c : cases) {
    std::string text = repeat("头", c.length / 2) + repeat("尾", c.length - c.length / 2);
    auto cut = cut_head_tail(text, c.limit);
    if (c.tail == 0) {
      EXPECT_EQ(cut, text);
      continue;
    }
    // Positions are byte offsets, while the limits are in characters, hence count_scalar_values on
    // both sides of the marker.
    auto at = cut.find(marker);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(count_scalar_values(cut.substr(0, at)), c.head);
    EXPECT_EQ(count_scalar_values(cut.substr(at + marker.size())), c.tail);
    EXPECT_TRUE(cut.ends_with(repeat("尾", c.tail)));
  }
}

TEST(WritingStyle, AppendsRuleAndSampleToTheSystemMessageOnly) {
  const std::string s1500 = repeat("样", 1500);
  struct Case {
    ChatMessages messages;
    std::string prompt, sample;
    std::string expected_first;
  };
  // A sample of 1500 characters is kept whole; at 1501 it is cut to 1500 and gets an ellipsis. A
  // blank prompt or sample adds no heading, and a list that starts with a user message is left as
  // it was.
  const Case cases[] = {
      {{make_system_message("系统")}, " 冷峻 ", "", "系统\n\n【本作品写作风格】冷峻\n（在不违反上述规则的前提下，全篇文风遵循此要求。）"},
      {{make_system_message("系统")}, "", s1500,
       "系统\n\n【本作品文风样本】以下是本作品期望的文风范例，请模仿其句式节奏、用词习惯与叙述语气；只学文风，不要照搬其中的人物、情节或具体内容：\n---\n" +
           s1500 + "\n---"},
      {{make_system_message("系统")}, "", s1500 + "多",
       "系统\n\n【本作品文风样本】以下是本作品期望的文风范例，请模仿其句式节奏、用词习惯与叙述语气；只学文风，不要照搬其中的人物、情节或具体内容：\n---\n" +
           s1500 + "…\n---"},
      {{make_user_message("用户")}, "冷峻", "样本", "用户"},
      {{make_system_message("系统")}, "  ", "\n", "系统"},
  };
  // Copies each case, because append_writing_style changes the messages in place and the table is
  // const.
  for (auto c : cases) {
    append_writing_style(c.messages, c.prompt, c.sample);
    EXPECT_EQ(c.messages[0].content, c.expected_first);
  }
}

}  // namespace
