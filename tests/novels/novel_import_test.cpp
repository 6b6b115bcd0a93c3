/*
 * Drives import_novel and import_split_preview through the headless app with real files, then
 * reads the database back. The tests cover a complete import, input refused up front, a failure in
 * the middle and a novel long enough to be processed in parts. Two rules run through them: an
 * import leaves either the whole work or no rows, and its chapters equal those the splitter makes
 * from the whole decoded text. The preview must agree with that splitter as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "novel_fixture.h"
#include "services/novels/novel_split.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"
#include "support/gbk_text.h"
#include "services/chapters/chapter_queries.h"
#include "services/projects/project_queries.h"

namespace quarnelle {
namespace {

using testing::NovelTest;
using Json = nlohmann::ordered_json;

class NovelImport : public NovelTest {};

TEST_F(NovelImport, CreatesAWorkWithOneChapterPerPiece) {
  // UTF-16LE with a byte-order mark: "序\n第一章 甲\n天 地\n第二章 乙\n"
  const std::u16string text = u"序\n第一章 甲\n天 地\n第二章 乙\n";
  // FF FE is the byte-order mark for little-endian UTF-16, so each unit follows with its low byte
  // first: 第, U+7B2C, becomes 2C 7B.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  const auto file = write("novel.txt", bytes);

  // Text before the first heading becomes a piece titled 开头. Counts leave out headings and white
  // space, so "天 地" counts 2 and a chapter without text 0.
  auto preview = app.invoke("import_split_preview", {{"path", file.string()}, {"rule", "regex"}});
  ASSERT_TRUE(preview.is_ok()) << preview.value.dump();
  EXPECT_EQ(preview.value.dump(),
            R"([{"title":"开头","word_count":1},{"title":"第一章 甲","word_count":2},{"title":"第二章 乙","word_count":0}])");

  auto imported = app.invoke("import_novel", {{"title", " 书 "}, {"genre", "玄幻"}, {"path", file.string()}, {"rule", "regex"}});
  ASSERT_TRUE(imported.is_ok()) << imported.value.dump();
  const std::int64_t id = imported.value.get<std::int64_t>();
  auto project = app.state().db.with_lock(load_project_row, id).value();
  ASSERT_TRUE(project);
  // The title is stored with its outer spaces, though a title made only of white space is refused.
  EXPECT_EQ(project->title, " 书 ");
  EXPECT_EQ(project->genre, "玄幻");
  EXPECT_EQ(project->status, "连载中");
  EXPECT_EQ(project->content_type, "novel");
  // The sum over the chapters: 1 + 2 + 0.
  EXPECT_EQ(project->word_count, 3);
  auto chapters = app.state().db.with_lock(load_project_chapters, id).value();
  ASSERT_EQ(chapters.size(), 3u);
  // Indexes run from 0 without gaps, in the order of the text.
  for (std::size_t i = 0; i < chapters.size(); ++i) EXPECT_EQ(chapters[i].order_index, static_cast<std::int64_t>(i));
  EXPECT_EQ(chapters[1].title, "第一章 甲");
  EXPECT_EQ(chapters[1].content, "天 地");
  EXPECT_EQ(chapters[1].word_count, 2);
  EXPECT_EQ(chapters[2].content, "");
}

TEST_F(NovelImport, RefusesBeforeWritingAnything) {
  const auto blank = write("blank.txt", " \n\n");
  const auto novel = write("novel.txt", "第一章\n甲\n");
  // The run of letters almost matches the nested pattern below, but the closing "!" spoils it, so
  // the engine tries one division of the run after another until its limit stops it.
  const auto runaway = write("runaway.txt", "第一章\n" + std::string(40, 'a') + "!\n");
  const struct {
    const char* name;
    Json args;
    std::string code;
    std::string message_start;
  } cases[] = {
      {"blank title", {{"title", " \u3000"}, {"path", novel.string()}, {"rule", "regex"}}, "INVALID_INPUT",
       "参数无效: 书名不能为空"},
      {"nothing to split", {{"title", "书"}, {"path", blank.string()}, {"rule", "blank"}}, "INVALID_INPUT",
       "参数无效: 未能切分出任何章节"},
      {"missing file", {{"title", "书"}, {"path", (files / "none.txt").string()}, {"rule", "regex"}}, "IO_ERROR",
       "IO 错误: No such file or directory"},
      {"invalid pattern", {{"title", "书"}, {"path", novel.string()}, {"rule", "regex"}, {"custom", "第("}},
       "INVALID_INPUT", "参数无效: 正则无效: missing closing parenthesis"},
      {"runaway pattern",
       {{"title", "书"}, {"path", runaway.string()}, {"rule", "regex"}, {"custom", "^(\\w+\\s?)*$"}},
       "INVALID_INPUT", "参数无效: 正则无效: 表达式回溯过多"},
  };
  for (const auto& c : cases) {
    auto reply = app.invoke("import_novel", c.args);
    ASSERT_EQ(reply.kind, CommandReplyKind::error) << c.name;
    EXPECT_EQ(reply.value["code"], c.code) << c.name;
    // Only the start is compared, since the text after it may carry details from the pattern
    // engine or the system.
    EXPECT_TRUE(reply.value["message"].get<std::string>().starts_with(c.message_start)) << c.name << ": " << reply.value;
  }
  // One check after the loop covers the five refusals. It has no filter on deletion, so a work
  // written and then marked deleted would be counted too.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM project"), 0);
  // The import refuses this blank file, while the preview answers with an empty list.
  auto preview = app.invoke("import_split_preview", {{"path", blank.string()}, {"rule", "regex"}});
  EXPECT_EQ(preview.value, Json::array());
}

// The work and its chapters are written as one: a failure at the third
// chapter (as a full disk or a crash would cause) leaves no work and no
// chapter, live or deleted; the same novel imports whole once it can.
TEST_F(NovelImport, AFailureHalfWayLeavesNothing) {
  const auto file = write("novel.txt", "第一章 甲\n一\n第二章 乙\n二\n第三章 丙\n三\n第四章 丁\n四\n");
  // Index 2 is the third chapter, so two are already inserted when the trigger fires. ABORT undoes
  // only the failing statement in SQLite; the empty tables below therefore show that the import
  // rolls back its whole transaction.
  execute("CREATE TRIGGER refuse_third BEFORE INSERT ON chapter WHEN NEW.order_index = 2 "
          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto reply = app.invoke("import_novel", {{"title", "书"}, {"path", file.string()}, {"rule", "regex"}});
  ASSERT_EQ(reply.kind, CommandReplyKind::error);
  EXPECT_NE(reply.value["message"].get<std::string>().find("disk full"), std::string::npos) << reply.value;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chapter"), 0);

  execute("DROP TRIGGER refuse_third");
  // Cutting that fails late, after earlier chapters were already written.
  const auto late = write("late.txt", "第一章\n甲\n第二章\n乙\n第三章\n" + std::string(40, 'a') + "!\n");
  auto runaway = app.invoke("import_novel", {{"title", "书"}, {"path", late.string()}, {"rule", "regex"},
                                             {"custom", "^(\\w+\\s?)*$"}});
  ASSERT_EQ(runaway.kind, CommandReplyKind::error);
  EXPECT_TRUE(runaway.value["message"].get<std::string>().starts_with("参数无效: 正则无效: 表达式回溯过多"))
      << runaway.value;
  // An error from the splitter must undo the rows just as an error from the database does.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chapter"), 0);

  // With the trigger gone, the same file goes in whole, so the failed attempts left nothing that
  // stands in its way.
  auto imported = app.invoke("import_novel", {{"title", "书"}, {"path", file.string()}, {"rule", "regex"}});
  ASSERT_TRUE(imported.is_ok()) << imported.value;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chapter WHERE project_id = " + std::to_string(imported.value.get<std::int64_t>())),
            4);
}

// A long GBK novel is decoded, cut and written a part at a time on two
// threads; its chapters must be exactly those of the whole text cut at once,
// headings at every place against the decoder's parts included.
TEST_F(NovelImport, ALongNovelImportsAsItsWholeTextSplits) {
  std::string text = "序\r\n　　开篇的话。\r\n";
  const std::string filler = "　　天地玄黄宇宙洪荒日月盈昃辰宿列张，寒来暑往秋收冬藏。\r\n";
  // The number of lines runs from 0 to 12 with the remainder by 13, so chapters 13, 26 and so on
  // are empty. Each seventh heading ends in 回 and has no title. The uneven lengths shift the
  // headings against the places where the decoder's parts end.
  for (int chapter = 1; chapter <= 600; ++chapter) {
    text += "第" + std::to_string(chapter);
    text += chapter % 7 == 0 ? "回\r\n" : "章 风起\r\n";
    for (int line = 0; line < chapter % 13; ++line) text += filler;  // empty chapters too
  }
  text += "尾声没有换行";
  const std::string gbk = testing::to_gbk(text);
  ASSERT_GT(gbk.size(), 200'000u);  // several of the decoder's parts
  const auto file = write("long.txt", gbk);

  // The reference is made in one go: the whole file decoded first, then split by the function that
  // takes a complete text.
  const auto expected = split_novel_chapters(decode_text_any_encoding(gbk), "regex", std::nullopt).value();
  auto imported = app.invoke("import_novel", {{"title", "长篇"}, {"path", file.string()}, {"rule", "regex"}});
  ASSERT_TRUE(imported.is_ok()) << imported.value;
  const auto chapters = app.state().db.with_lock(load_project_chapters, imported.value.get<std::int64_t>()).value();
  ASSERT_EQ(chapters.size(), expected.size());
  // The 600 headings and the opening piece before the first. The fixed number catches a case where
  // both ways of splitting go wrong alike.
  ASSERT_EQ(chapters.size(), 601u);
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    // ASSERT stops at the first difference; after one lost heading, each later chapter would
    // differ as well.
    ASSERT_EQ(chapters[i].title, expected[i].title) << i;
    ASSERT_EQ(chapters[i].content, expected[i].text) << i;
    ASSERT_EQ(chapters[i].word_count, static_cast<std::int64_t>(count_words(expected[i].text))) << i;
    ASSERT_EQ(chapters[i].order_index, static_cast<std::int64_t>(i));
  }

  auto preview = app.invoke("import_split_preview", {{"path", file.string()}, {"rule", "regex"}});
  ASSERT_TRUE(preview.is_ok());
  // Compared as JSON text, so titles, counts, order and key names must agree at once.
  EXPECT_EQ(preview.value.dump(), Json(preview_novel_chapters(decode_text_any_encoding(gbk), "regex", std::nullopt).value()).dump());
}

}  // namespace
}  // namespace quarnelle
