/*
 * Runs the commands for previewing and importing novels in bulk on files written by each test,
 * then checks the JSON replies and the database rows. A preview turns paths into units with a
 * suggested title, metadata, chapters and a warning, and puts a bad file's problem into its own
 * unit. An import handles its items one after another and sorts them into `created` and `failed`.
 * Two tests make SQLite triggers refuse inserts halfway through a novel, to show that a failed
 * item leaves no rows while the others are kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "novel_fixture.h"
#include "services/chapters/chapter_queries.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"

namespace quarnelle {
namespace {

using testing::NovelTest;
using Json = nlohmann::ordered_json;

// `Json` keeps its keys in insertion order, so the tests that compare `dump()` output also fix the
// order of the fields in the reply.
class BatchImport : public NovelTest {
 protected:
  // Requires the command itself to succeed. Unreadable or broken files must therefore show up in a
  // unit's `warning`, never as an error reply.
  Json preview(const Json& paths, const char* mode, const char* rule = "regex") {
    auto reply = app.invoke("batch_import_preview", {{"paths", paths}, {"mode", mode}, {"rule", rule}});
    EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
    return reply.value;
  }
  Json import(const Json& req) {
    auto reply = app.invoke("batch_import", {{"req", req}});
    EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
    return reply.value;
  }
  // Gives the same string that the reply repeats as `source`, so results can be matched to their
  // files.
  std::string path(const char* relative) { return (files / relative).string(); }
};

TEST_F(BatchImport, FilePreviewReportsEveryProblemInItsUnit) {
  // The quoted title keeps its blanks through YAML. The metadata must return it unchanged, while
  // the suggested title is trimmed.
  write("good.txt", "---\ntitle: \" 山河 \"\ngenre: 武侠\n---\n第一章 起\n甲乙\n第二章 承\n丙\n");
  write("broken.txt", "---\ntitle: [\n---\n第一章 起\n甲\n");
  write("nothing.txt", "\n \n");
  const Json units = preview({path("good.txt"), path("broken.txt"), path("missing.txt"), path("nothing.txt")}, "file");
  ASSERT_EQ(units.size(), 4u);

  // Word counts cover the body without the heading: 甲乙 counts 2 and 丙 counts 1. Metadata fields
  // missing from the file appear as empty strings or arrays, not as nulls.
  EXPECT_EQ(units[0].dump(), Json({{"source", path("good.txt")},
                                   {"suggested_title", "山河"},
                                   {"meta",
                                    {{"title", " 山河 "},
                                     {"genre", "武侠"},
                                     {"summary", ""},
                                     {"cover", ""},
                                     {"characters", Json::array()},
                                     {"worldbuilding", Json::array()},
                                     {"timeline", Json::array()}}},
                                   {"chapters",
                                    {{{"title", "第一章 起"}, {"word_count", 2}}, {{"title", "第二章 承"}, {"word_count", 1}}}},
                                   {"has_front_matter", true},
                                   {"warning", ""}})
                                 .dump());

  // With no usable metadata the title comes from the file name without its extension.
  EXPECT_EQ(units[1]["suggested_title"], "broken");
  EXPECT_TRUE(units[1]["meta"].is_null());
  EXPECT_EQ(units[1]["has_front_matter"], false);
  // The whole text is still split: the broken block becomes the preface.
  EXPECT_EQ(units[1]["chapters"].size(), 2u);
  EXPECT_TRUE(units[1]["warning"].get<std::string>().starts_with("front-matter 已忽略：参数无效: front-matter YAML 解析失败: "))
      << units[1]["warning"];

  EXPECT_EQ(units[2]["suggested_title"], "missing");
  EXPECT_EQ(units[2]["warning"], "读取失败: IO 错误: No such file or directory (os error 2)");
  EXPECT_EQ(units[2]["chapters"], Json::array());

  // A file with nothing but blanks can be read, so its warning is about chapters and not about
  // reading.
  EXPECT_EQ(units[3]["warning"], "未能切分出章节");
  // An invalid pattern is not reported as such: the file splits into nothing.
  auto bad_pattern = app.invoke("batch_import_preview",
                                {{"paths", {path("good.txt")}}, {"mode", "file"}, {"rule", "regex"}, {"custom", "("}});
  ASSERT_TRUE(bad_pattern.is_ok());
  // The page therefore sees the same warning for a bad pattern as for an empty file.
  EXPECT_EQ(bad_pattern.value[0]["warning"], "未能切分出章节");
}

TEST_F(BatchImport, FolderPreviewFindsNovelFoldersInPathOrder) {
  write("shelf/b-novel/1.md", "# 第一章\n甲\n");
  write("shelf/b-novel/2.md", "乙\n");
  // `a-novel` is written after `b-novel`, so finding it first below shows that the order comes
  // from the path.
  write("shelf/a-novel/meta.yaml", "title: 甲书\n");
  write("shelf/a-novel/序.md", "序言");
  write("shelf/c-empty/readme.txt", "no chapters here");
  write("shelf/d-bad-meta/meta.yaml", "title: [\n");
  write("shelf/d-bad-meta/1.md", "甲");
  write("single/01.md", "甲");

  const Json units = preview({path("shelf"), path("single"), path("missing")}, "folder");
  // `shelf` yields three units and `single` yields one. The folder without chapter files or
  // metadata and the path that does not exist yield none, not even a warning.
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0]["source"], path("shelf/a-novel"));
  EXPECT_EQ(units[0]["suggested_title"], "甲书");
  EXPECT_EQ(units[0]["has_front_matter"], true);
  EXPECT_EQ(units[1]["source"], path("shelf/b-novel"));
  EXPECT_EQ(units[1]["suggested_title"], "b-novel");
  EXPECT_TRUE(units[1]["meta"].is_null());
  // A Markdown heading names the chapter and is not counted as text. Without a heading the file
  // name does the job, so `2.md` becomes chapter `2`.
  EXPECT_EQ(units[1]["chapters"].dump(), R"([{"title":"第一章","word_count":1},{"title":"2","word_count":1}])");
  EXPECT_EQ(units[1]["warning"], "");
  EXPECT_EQ(units[2]["source"], path("shelf/d-bad-meta"));
  // In a folder, broken metadata leaves the unit without chapters although `1.md` is there. A
  // single file with a broken block is still split.
  EXPECT_EQ(units[2]["chapters"], Json::array());
  EXPECT_EQ(units[2]["has_front_matter"], false);
  EXPECT_TRUE(units[2]["warning"].get<std::string>().starts_with("元数据解析失败：参数无效: meta.yaml 解析失败: "))
      << units[2]["warning"];
  // A given folder that holds chapters itself is a novel, just like one found a level below.
  EXPECT_EQ(units[3]["source"], path("single"));
}

TEST_F(BatchImport, ImportsEachItemAndReportsFailuresWithoutStopping) {
  // The block has no title, so the import has to find one elsewhere, and its unquoted `1.50` is a
  // number to YAML.
  write("ok.txt", "---\ngenre: 仙侠\nsummary: 摘要\ncover: project_covers/c.png\n"
                  "characters:\n  - name: \" 林\"\n    traits: 冷静、果断\n"
                  "worldbuilding:\n  - term: 灵气\ntimeline:\n  - time_label: 1.50\n    event: 出山\n---\n"
                  "第一章 起\n甲\n第二章 承\n乙\n");
  write("empty.txt", "   ");
  write("broken.txt", "---\ntitle: [\n---\n第一章\n甲\n");
  // Covers the `.yml` spelling, an empty title and a cover path that climbs out of its folder. The
  // chapters are written in reverse order, to show that creation order does not matter.
  write("novels/远行/meta.yml", "title: \"\"\ncover: ../outside.png\n");
  write("novels/远行/2.md", "# 下\n二");
  write("novels/远行/1.md", "# 上\n一");

  // The one good item stands between failing ones, so it must survive a failure before it and must
  // not stop those after it.
  const Json result = import({{"mode", "file"},
                              {"rule", "regex"},
                              {"items",
                               {{{"source", path("missing.txt")}, {"title", "丢失"}},
                                {{"source", path("ok.txt")}, {"title", "  "}, {"genre", " 玄幻 "}},
                                {{"source", path("empty.txt")}},
                                {{"source", path("broken.txt")}}}}});
  ASSERT_EQ(result["created"].size(), 1u);
  ASSERT_EQ(result["failed"].size(), 3u);
  const Json& created = result["created"][0];
  EXPECT_EQ(created["source"], path("ok.txt"));
  // The item's title is blank and the metadata has none, so the file name `ok` is used.
  EXPECT_EQ(created["title"], "ok");
  EXPECT_EQ(created["chapters"], 2);
  EXPECT_EQ(created["characters"], 1);
  EXPECT_EQ(created["worldbuilding"], 1);
  EXPECT_EQ(created["timeline"], 1);
  // A failed item repeats the title from the request, so the user can recognise it; an item sent
  // without one gets an empty string.
  EXPECT_EQ(result["failed"][0].dump(),
            Json({{"source", path("missing.txt")}, {"title", "丢失"},
                  {"error", "IO 错误: No such file or directory (os error 2)"}})
                .dump());
  EXPECT_EQ(result["failed"][1]["error"], "参数无效: 未能切分出任何章节");
  EXPECT_EQ(result["failed"][1]["title"], "");
  // The preview only warns about this broken block and splits the text anyway, but the import
  // refuses the file.
  EXPECT_TRUE(result["failed"][2]["error"].get<std::string>().starts_with("参数无效: front-matter YAML 解析失败: "));

  const std::int64_t id = created["project_id"];
  auto project = app.state().db.with_lock(load_project_row, id).value();
  ASSERT_TRUE(project);
  // The item's own genre, trimmed, wins over 仙侠 from the file. The summary was not in the request,
  // so it comes from the file.
  EXPECT_EQ(project->genre, "玄幻");
  EXPECT_EQ(project->summary, "摘要");
  EXPECT_EQ(project->status, "已完结");
  EXPECT_EQ(project->cover_path, "project_covers/c.png");
  auto chapters = app.state().db.with_lock(load_project_chapters, id).value();
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[1].title, "第二章 承");
  // The order index starts at 0, so the second chapter has 1.
  EXPECT_EQ(chapters[1].order_index, 1);
  auto characters = app.state().db.with_lock(load_project_characters, id).value();
  ASSERT_EQ(characters.size(), 1u);
  EXPECT_EQ(characters[0].name, "林");
  // One string of traits is split at the Chinese list comma into two entries.
  EXPECT_EQ(characters[0].traits, (std::vector<std::string>{"冷静", "果断"}));
  // The label went through a number on its way, so `1.50` is stored as `1.5`.
  EXPECT_EQ(app.state().db.with_lock(load_project_timeline, id).value().at(0).time_label, "1.5");

  const Json folder = import({{"mode", "folder"}, {"items", {{{"source", path("novels/远行")}}}}});
  ASSERT_EQ(folder["created"].size(), 1u) << folder.dump();
  EXPECT_EQ(folder["created"][0]["title"], "远行");
  const std::int64_t folder_id = folder["created"][0]["project_id"];
  auto folder_project = app.state().db.with_lock(load_project_row, folder_id).value();
  // The unusable cover path is dropped and does not fail the import.
  EXPECT_FALSE(folder_project->cover_path.has_value());  // outside the media folders
  auto folder_chapters = app.state().db.with_lock(load_project_chapters, folder_id).value();
  ASSERT_EQ(folder_chapters.size(), 2u);
  // Chapter `1.md` comes first although it was written last.
  EXPECT_EQ(folder_chapters[0].title, "上");
  EXPECT_EQ(folder_chapters[0].content, "一");
}

// A novel that fails after its work was created leaves nothing behind: no
// live work, nothing in the recycle bin, no chapters or story-bible rows.
TEST_F(BatchImport, AFailedItemLeavesNoWorkLiveOrDeleted) {
  write("first.txt", "第一章\n甲\n");
  write("second.txt", "---\ntitle: 第二本\ncharacters:\n  - name: 甲\ntimeline:\n  - event: 事件\n---\n第一章\n乙\n第二章\n丙\n");
  // The novel's own metadata holds a timeline event, so this trigger breaks the import of the
  // second file; the first has no timeline and is untouched.
  execute("CREATE TRIGGER refuse_timeline BEFORE INSERT ON timeline BEGIN SELECT RAISE(ABORT, 'timeline refused'); END;");

  // Neither `mode` nor `rule` is sent; both have defaults, and the sources are read as files.
  const Json result = import({{"items", {{{"source", path("first.txt")}}, {{"source", path("second.txt")}}}}});
  ASSERT_EQ(result["created"].size(), 1u);
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_EQ(result["failed"][0]["source"], path("second.txt"));
  EXPECT_NE(result["failed"][0]["error"].get<std::string>().find("timeline refused"), std::string::npos);

  const std::int64_t kept = result["created"][0]["project_id"];
  // Counts deleted works as well, so a failed novel that was merely moved to the recycle bin would
  // make this 2.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM project"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM project WHERE id = " + std::to_string(kept) + " AND deleted_at IS NULL"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chapter WHERE project_id <> " + std::to_string(kept)), 0);
  // The first file has no characters, so any row found here would be left over from the failed
  // second one.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM character"), 0);
}

// A clean-up after the fact can fail too (a full disk refuses the deletes as
// well): nothing of the failed novel may depend on one.
TEST_F(BatchImport, AFailedItemLeavesNothingEvenWhenNothingCanBeDeleted) {
  write("novel.txt", "---\ntitle: 书\ncharacters:\n  - name: 甲\ntimeline:\n  - event: 事件\n---\n第一章\n乙\n");
  // With deletes refused as well, the tables can be empty only if the novel's inserts are rolled
  // back, which fires no delete triggers, or never made. Clean-up code that deletes rows would
  // fail here.
  execute("CREATE TRIGGER refuse_timeline BEFORE INSERT ON timeline BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
          "CREATE TRIGGER keep_projects BEFORE DELETE ON project BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
          "CREATE TRIGGER keep_chapters BEFORE DELETE ON chapter BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const Json result = import({{"items", {{{"source", path("novel.txt")}}}}});
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM chapter"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM character"), 0);
}

TEST_F(BatchImport, RequestDecoding) {
  // An empty list is a valid request and answers with two empty lists.
  EXPECT_EQ(import({{"items", Json::array()}}).dump(), R"({"created":[],"failed":[]})");
  auto missing_items = app.invoke("batch_import", {{"req", {{"mode", "file"}}}});
  // A malformed request is rejected as a whole, before any item is handled, and so has no
  // `created` or `failed` lists.
  EXPECT_EQ(missing_items.kind, CommandReplyKind::argument_error);
  EXPECT_NE(missing_items.value.get<std::string>().find("invalid args `req` for command `batch_import`"),
            std::string::npos)
      << missing_items.value;
  auto bad_mode = app.invoke("batch_import", {{"req", {{"mode", "dir"}, {"items", Json::array()}}}});
  EXPECT_EQ(bad_mode.kind, CommandReplyKind::argument_error);
  auto bad_preview_mode = app.invoke("batch_import_preview", {{"paths", Json::array()}, {"mode", "files"}, {"rule", ""}});
  // The mode is checked even when there are no paths to apply it to.
  EXPECT_EQ(bad_preview_mode.kind, CommandReplyKind::argument_error);
}

}  // namespace
}  // namespace quarnelle
