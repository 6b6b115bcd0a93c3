// Carrying a character rename through a work: what changes, what is counted,
// and that a failure anywhere leaves the work as it was.

#include <fmt/format.h>

#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class CharacterRename : public WorkTest {
 protected:
  ojson rename(std::string_view old_name, std::string_view new_name) const {
    return ok("sync_character_rename", {{"projectId", work_}, {"oldName", old_name}, {"newName", new_name}});
  }
  std::int64_t shot(std::string_view characters, std::string_view speaker, std::string_view narration = "") const {
    exec(
        fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, characters, speaker, narration) "
                    "VALUES ({}, {}, 1, '{}', '{}', '{}')",
                    work_, chapter_, characters, speaker, narration));
    return count("SELECT MAX(id) FROM storyboard_shot");
  }
  std::string column(std::string_view table, std::string_view name, std::int64_t id) const {
    return text(fmt::format("SELECT {} FROM {} WHERE id = {}", name, table, id));
  }
  // Every text the rename may touch, to compare before and after.
  std::string snapshot() const {
    std::string all;
    for (const char* sql :
         {"SELECT group_concat(summary || updated_at, '|') FROM project",
          "SELECT group_concat(title || outline || content || word_count, '|') FROM chapter",
          "SELECT COUNT(*) || '' FROM chapter_version", "SELECT group_concat(notes || traits, '|') FROM character",
          "SELECT group_concat(term || description, '|') FROM worldbuilding",
          "SELECT group_concat(characters || speaker || narration, '|') FROM storyboard_shot"}) {
      all += text(sql) + "\n";
    }
    return all;
  }

  std::int64_t work_ =
      ok("create_project", {{"input", {{"title", "书"}, {"summary", "王五登场"}}}}).get<std::int64_t>();
  std::int64_t chapter_ = new_chapter(work_, "序", "");
};

TEST_F(CharacterRename, RefusalsAndTheNoChangeAnswer) {
  struct Case {
    std::string old_name, new_name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  ", "李四", "参数无效: 新旧角色名都不能为空"},
      {"李四", "\u3000", "参数无效: 新旧角色名都不能为空"},
      {" 李 ", "张", "参数无效: 旧名「李」只有一个字，自动替换会误改大量无关文字，请到正文里手动修改"},
  };
  for (const Case& c : cases) {
    expect_error(
        call("sync_character_rename", {{"projectId", work_}, {"oldName", c.old_name}, {"newName", c.new_name}}),
        "INVALID_INPUT", c.message);
  }
  const std::string zeros = R"({"project":0,"chapters":0,"contents":0,"settings":0,"shots":0})";
  EXPECT_EQ(ok("sync_character_rename", {{"projectId", 9999}, {"oldName", "李 "}, {"newName", " 李"}}).dump(), zeros);
  expect_error(call("sync_character_rename", {{"projectId", 9999}, {"oldName", "李四"}, {"newName", "张三"}}),
               "NOT_FOUND", "未找到: 作品 '9999' 不存在");
  ok("delete_project", {{"id", work_}});
  expect_error(call("sync_character_rename", {{"projectId", work_}, {"oldName", "王五"}, {"newName", "赵六"}}),
               "NOT_FOUND", fmt::format("未找到: 作品 '{}' 不存在", work_));
  EXPECT_EQ(text("SELECT summary FROM project"), "王五登场");
}

TEST_F(CharacterRename, TextsChangeBySubstringAndChapterTextsAreSnapshotted) {
  ok("update_chapter",
     {{"id", chapter_}, {"input", {{"project_id", work_}, {"title", "王五出场"}, {"content", "无关"}}}});
  std::int64_t body = new_chapter(work_, "二", "王五说：王五五来了");
  std::int64_t untouched = new_chapter(work_, "三", "别人");
  std::int64_t binned = new_chapter(work_, "四", "王五");
  ok("delete_chapter", {{"id", binned}});

  ojson result = rename(" 王五 ", "赵六郎 ");
  EXPECT_EQ(result.dump(), R"({"project":1,"chapters":2,"contents":1,"settings":0,"shots":0})");
  EXPECT_EQ(text("SELECT summary FROM project"), "赵六郎登场");
  EXPECT_EQ(column("chapter", "title", chapter_), "赵六郎出场");
  EXPECT_EQ(column("chapter", "content", body), "赵六郎说：赵六郎五来了");
  EXPECT_EQ(count(fmt::format("SELECT word_count FROM chapter WHERE id = {}", body)), 11);
  EXPECT_EQ(column("chapter", "content", binned), "王五");
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM chapter_version WHERE chapter_id = {}", chapter_)), 0);
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM chapter_version WHERE chapter_id = {} AND source = 'rename' "
                              "AND content = '王五说：王五五来了' AND word_count = 9",
                              body)),
            1);
  EXPECT_EQ(column("chapter", "updated_at", untouched),
            text(fmt::format("SELECT created_at FROM chapter WHERE id = {}", untouched)));
}

TEST_F(CharacterRename, SettingsCountDistinctEntries) {
  std::int64_t both =
      ok("create_character",
         {{"input", {{"project_id", work_}, {"name", "王五"}, {"notes", "王五的笔记"}, {"traits", {"像王五", "稳"}}}}})
          .get<std::int64_t>();
  std::int64_t traits_only =
      ok("create_character", {{"input", {{"project_id", work_}, {"name", "他"}, {"traits", {"王五之友"}}}}})
          .get<std::int64_t>();
  std::int64_t corrupt =
      ok("create_character", {{"input", {{"project_id", work_}, {"name", "坏"}}}}).get<std::int64_t>();
  exec(fmt::format("UPDATE character SET traits = '王五 not json' WHERE id = {}", corrupt));
  ok("create_worldbuilding", {{"input", {{"project_id", work_}, {"term", "王五山"}, {"description", "王五所在"}}}});
  ok("create_timeline", {{"input", {{"project_id", work_}, {"time_label", "王五元年"}, {"event", "无"}}}});

  ojson result = rename("王五", "李四");
  EXPECT_EQ(result["settings"], 4);
  EXPECT_EQ(column("character", "name", both), "王五");
  EXPECT_EQ(column("character", "notes", both), "李四的笔记");
  EXPECT_EQ(column("character", "traits", both), R"(["像李四","稳"])");
  EXPECT_EQ(column("character", "traits", traits_only), R"(["李四之友"])");
  EXPECT_EQ(column("character", "traits", corrupt), "王五 not json");
  EXPECT_EQ(text("SELECT term || description FROM worldbuilding"), "李四山李四所在");
}

TEST_F(CharacterRename, ShotCastsMatchWholeNamesOnly) {
  std::int64_t listed = shot(R"([" 王五 ","王五五"])", "王五五", "王五五说");
  std::int64_t speaker_only = shot(R"(["甲"])", " 王五", "");
  std::int64_t longer = shot(R"(["王五五"])", "", "");
  std::int64_t corrupt = shot("not json", "王五", "");
  std::int64_t both = shot(R"(["王五","李四"])", "", "王五看");

  ojson result = rename("王五", "李四");
  EXPECT_EQ(result["shots"], 4);
  EXPECT_EQ(column("storyboard_shot", "characters", listed), R"(["李四","王五五"])");
  EXPECT_EQ(column("storyboard_shot", "speaker", listed), "王五五");
  EXPECT_EQ(column("storyboard_shot", "narration", listed), "李四五说");
  EXPECT_EQ(column("storyboard_shot", "characters", speaker_only), R"(["甲"])");
  EXPECT_EQ(column("storyboard_shot", "speaker", speaker_only), "李四");
  EXPECT_EQ(column("storyboard_shot", "characters", longer), R"(["王五五"])");
  EXPECT_EQ(column("storyboard_shot", "characters", corrupt), "[]");
  EXPECT_EQ(column("storyboard_shot", "speaker", corrupt), "李四");
  EXPECT_EQ(column("storyboard_shot", "characters", both), R"(["李四","李四"])");
  EXPECT_EQ(column("storyboard_shot", "narration", both), "李四看");
}

TEST_F(CharacterRename, AFailureAmongTheShotsLeavesTheWholeWorkAsItWas) {
  new_chapter(work_, "二", "王五来了");
  ok("create_character", {{"input", {{"project_id", work_}, {"name", "王五"}, {"notes", "王五"}}}});
  ok("create_worldbuilding", {{"input", {{"project_id", work_}, {"term", "王五山"}}}});
  shot(R"(["甲"])", "", "王五走");
  shot(R"(["王五"])", "", "");
  exec(
      "CREATE TRIGGER refuse_cast BEFORE UPDATE OF characters ON storyboard_shot "
      "BEGIN SELECT RAISE(ABORT, 'cast refused'); END");
  const std::string before = snapshot();
  expect_error(call("sync_character_rename", {{"projectId", work_}, {"oldName", "王五"}, {"newName", "李四"}}),
               "DATABASE_ERROR", "数据库错误: cast refused");
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace quarnelle::testing
