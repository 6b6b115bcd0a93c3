// Tools over works, chapters and versions, called as an AI client calls them.

#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rpc/tool_fixture.h"

namespace quarnelle::testing {
namespace {

// Adds nothing to the base fixture. GoogleTest builds a new fixture object for each test below, so
// a test cannot rely on rows that another one made.
class ProjectTools : public ToolTest {};

// Walks through the refusals first and the successful creates last, so that one count in between
// can show that no refusal left a project row. The first and fourth cases send no title and still
// get the contentType message, which fixes that contentType is judged before the title.
TEST_F(ProjectTools, CreateProjectReadsContentTypeThenTitleThenCover) {
  const std::string types = "novel / science_video / product / course / kids / free";
  struct Case {
    ojson args;
    std::string expected;
  };
  // Rejected values are quoted back trimmed and cut to 32 characters plus an ellipsis. Forty x's
  // come back as 32, and the cover path keeps the 12 characters of "/etc/passwd/" and 20 of its 40
  // a's. A blank contentType counts as not given, so the blank pair fails on the title instead.
  const std::vector<Case> cases = {
      {{{"contentType", 5}},
       "error: 参数无效: contentType 必须是字符串（收到数字），只能是 " + types + "（不传 = novel）"},
      {{{"contentType", true}, {"title", "t"}},
       "error: 参数无效: contentType 必须是字符串（收到布尔值），只能是 " + types + "（不传 = novel）"},
      {{{"contentType", " comic "}, {"title", "t"}},
       "error: 参数无效: contentType「comic」无效，只能是 " + types + "（不传 = novel）"},
      {{{"contentType", std::string(40, 'x')}},
       "error: 参数无效: contentType「" + std::string(32, 'x') + "…」无效，只能是 " + types + "（不传 = novel）"},
      {{{"contentType", "  "}, {"title", "   "}},
       "error: 缺少参数 title（非空字符串；只有 contentType=free 可省略，自动命名为「自由创作 N」）"},
      {{{"title", "t"}, {"wordGoal", "9"}}, "error: 参数 wordGoal 必须是整数"},
      {{{"contentType", "free"}, {"title", 5}}, "error: 参数 title 必须是字符串"},
      {{{"title", "t"}, {"coverPath", "/etc/passwd/" + std::string(40, 'a')}},
       "error: coverPath 必须是应用媒体目录内的相对路径（如 project_covers/1_x.png），不接受绝对路径、UNC 或含 .. 的路径：/etc/passwd/" +
           std::string(20, 'a') + "…"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the dumped
  // arguments tell which case failed.
  for (const Case& c : cases) EXPECT_EQ(failure("create_project", c.args), c.expected) << c.args.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 0);

  // The type is matched after trimming and without regard to case. A free work may leave out its
  // title, gets a numbered one, and is the kind whose reply also carries a chapterId, for a
  // chapter created along with it.
  ojson free = tool("create_project", {{"contentType", " Free "}});
  EXPECT_EQ(free.size(), 2u);
  EXPECT_EQ(text("SELECT title FROM project WHERE id = " + free["id"].dump()), "自由创作 1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter WHERE id = " + free["chapterId"].dump()), 1);

  // The title must not be blank, yet it is stored with its outer spaces as sent. A blank coverPath
  // is accepted as no cover, unlike the bad path above. The reply holds one member, with no
  // chapterId.
  ojson novel = tool("create_project", {{"title", " 书 "}, {"coverPath", "  "}, {"wordGoal", 9}});
  EXPECT_EQ(novel.size(), 1u);
  ojson stored = tool("get_project", {{"id", novel["id"]}});
  EXPECT_EQ(stored["title"], " 书 ");
  EXPECT_EQ(stored["content_type"], "novel");
  // An unset product is left out of the reply rather than sent as null, so readers must test for
  // the key.
  EXPECT_FALSE(stored.contains("product_id"));
}

// An update changes the members that were sent and keeps the rest: the title is not sent in the
// first call and must still read back unchanged.
TEST_F(ProjectTools, UpdateProjectOverlaysAndStoresStyleAndCover) {
  std::int64_t id = new_work("书");
  EXPECT_EQ(tool("update_project", {{"id", id},
                                    {"summary", "简介"},
                                    {"artStyle", "水彩"},
                                    {"stylePrompt", "冷静"},
                                    {"styleSample", "样本"},
                                    {"coverPath", "project_covers/a.png"}}),
            (ojson{{"ok", true}}));
  ojson stored = tool("get_project", {{"id", id}});
  EXPECT_EQ(stored["title"], "书");
  EXPECT_EQ(stored["summary"], "简介");
  EXPECT_EQ(stored["art_style"], "水彩");
  EXPECT_EQ(stored["style_prompt"], "冷静");
  EXPECT_EQ(stored["style_sample"], "样本");
  EXPECT_EQ(stored["cover_path"], "project_covers/a.png");
  // A valid title travels with a bad cover on purpose. The whole call must be refused before
  // anything is written, which the next check proves by reading the old title.
  EXPECT_TRUE(failure("update_project", {{"id", id}, {"title", "新"}, {"coverPath", "../x.png"}})
                  .starts_with("error: coverPath"));
  EXPECT_EQ(tool("get_project", {{"id", id}})["title"], "书");
  // Leaving the title out keeps it, but sending a blank one is an error and not a request to keep
  // or clear it.
  EXPECT_EQ(failure("update_project", {{"id", id}, {"title", " "}}), "error: 参数无效: 书名不能为空");
  EXPECT_EQ(failure("update_project", {{"id", 999}}), "notfound: 未找到: 工程 '999' 不存在");
}

// A token limited to some works may set as cover only a file whose path leads to one of those
// works. Both works, their chapters and their characters exist, so a refusal cannot be explained
// by a missing row except where the test intends it.
TEST_F(ProjectTools, AScopedTokensCoverMustBeMediaOfAWorkInItsScope) {
  const std::int64_t mine = new_work("我的");
  const std::int64_t other = new_work("别人的");
  const std::int64_t my_chapter = new_chapter(mine, "一");
  const std::int64_t other_chapter = new_chapter(other, "外");
  // Paths under character_refs carry a character id and no work id, so the owner has to be found
  // through the character. One character in each work covers both outcomes.
  const std::int64_t my_character = tool("create_character", {{"projectId", mine}, {"name", "甲"}})["id"];
  const std::int64_t other_character = tool("create_character", {{"projectId", other}, {"name", "乙"}})["id"];
  const rpc::RpcCaller scoped{"scoped", true, false, std::set<std::int64_t>{mine}};
  // Calls the dispatcher directly because the test has to choose the caller. Each call also sends
  // a new title, so a refusal that still wrote part of the update would show. The result is "ok"
  // or the error kind and message in one string.
  auto cover = [&](const rpc::RpcCaller& caller, const std::string& path) {
    auto result = rpc::dispatch_rpc_tool(app.state(), *app.handle(), "update_project",
                                         {{"id", mine}, {"title", "改名"}, {"coverPath", path}}, caller);
    if (result) return std::string("ok");
    return std::string(rpc::rpc_error_kind_name(result.error().kind)) + ": " + result.error().message;
  };
  // The same text answers for a foreign object and for one that does not exist, so the reply does
  // not tell a scoped caller which ids are in use.
  const std::string denied = "denied: 该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）";
  // A cleared cover is NULL in the table. COALESCE turns it into a marker that can be compared as
  // text like the real paths.
  const std::string stored_sql = fmt::format("SELECT COALESCE(cover_path, '<none>') FROM project WHERE id = {}", mine);
  // Sets a known starting cover through SQL, so the refusals below have a value that they must
  // leave alone.
  exec(fmt::format("UPDATE project SET cover_path = 'project_covers/{}_old.png' WHERE id = {}", mine, mine));

  // Besides files of the other work, the list holds paths whose owner cannot be settled: a
  // character id with no row, an id with a leading zero (work 1 written as 01), a work directory
  // with no file below it, a cover nested one directory too deep, an id that is not at the start
  // of the file name, and a material that names no work.
  const std::vector<std::string> refused = {
      fmt::format("storyboard_images/{}/{}/shot_1.png", other, other_chapter),
      fmt::format("storyboard_videos/{}/{}/shot_1.mp4", other, other_chapter),
      fmt::format("imported_media/{}/a.png", other),
      fmt::format("storyboard_films/{}/cover/a.png", other),
      fmt::format("project_covers/{}_x.png", other),
      fmt::format("project_bgm/{}_x.mp3", other),
      fmt::format("character_refs/{}_x.png", other_character),
      fmt::format("character_refs/{}_x.png", 9999),
      fmt::format("storyboard_images/0{}/{}/a.png", mine, my_chapter),
      fmt::format("storyboard_images/{}", mine),
      fmt::format("project_covers/{}/{}_x.png", mine, mine),
      fmt::format("project_covers/x_{}.png", mine),
      "materials/mat_1.png",
  };
  for (const std::string& path : refused) {
    EXPECT_EQ(cover(scoped, path), denied) << path;
    // Read after each path rather than once at the end, so the trace names the path that changed
    // the cover.
    EXPECT_EQ(text(stored_sql), fmt::format("project_covers/{}_old.png", mine)) << path;
  }
  // Every refused call carried the new title, so one check after the loop covers them all.
  EXPECT_EQ(text(fmt::format("SELECT title FROM project WHERE id = {}", mine)), "我的");

  // Pairs of the path sent and the value expected in the table. Backslashes and the "dev-"
  // directory prefix are accepted and stored as sent, without being normalised. The blank path
  // comes last, when a cover is set, so reading the marker proves that it was cleared.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {fmt::format("storyboard_images/{}/{}/shot_1.png", mine, my_chapter),
       fmt::format("storyboard_images/{}/{}/shot_1.png", mine, my_chapter)},
      {fmt::format(R"(dev-storyboard_images\{}\{}\a.png)", mine, my_chapter),
       fmt::format(R"(dev-storyboard_images\{}\{}\a.png)", mine, my_chapter)},
      {fmt::format("project_covers/{}_new.png", mine), fmt::format("project_covers/{}_new.png", mine)},
      {fmt::format("character_refs/{}_x.png", my_character), fmt::format("character_refs/{}_x.png", my_character)},
      {"  ", "<none>"},
  };
  for (const auto& [path, stored] : accepted) {
    EXPECT_EQ(cover(scoped, path), "ok") << path;
    EXPECT_EQ(text(stored_sql), stored) << path;
  }
  // Unscoped callers may use any media file.
  EXPECT_EQ(cover(rpc::local_caller(), fmt::format("storyboard_images/{}/{}/shot_1.png", other, other_chapter)), "ok");
  // The scoped caller was refused this same path above, so the caller's scope alone makes the
  // difference.
  EXPECT_EQ(cover(rpc::local_caller(), "materials/mat_1.png"), "ok");
}

// Follows one chapter through create, move, clear, restore and delete. The steps build on each
// other: the version list is filled by the clearing update, and the final count includes what the
// earlier steps saved.
TEST_F(ProjectTools, ChaptersAndVersions) {
  std::int64_t work = new_work("书");
  EXPECT_EQ(failure("get_chapter", nullptr), "error: 缺少参数 id（章节 id）");
  // A numeric string is not converted: it gets the same answer as a missing id.
  EXPECT_EQ(failure("get_chapter", {{"id", "1"}}), "error: 缺少参数 id（章节 id）");
  EXPECT_EQ(failure("create_chapter", {{"projectId", 999}, {"title", "x"}}), "notfound: 作品 '999' 不存在");
  EXPECT_EQ(failure("create_chapter", {{"projectId", work}, {"title", "  "}}), "error: 缺少参数 title（非空字符串）");
  std::int64_t chapter = tool("create_chapter", {{"projectId", work}, {"title", "一"}, {"content", "正文"}})["id"];
  EXPECT_EQ(tool("list_chapters", {{"projectId", work}}).size(), 1u);
  // Listing for an unknown work gives an empty array, while creating in one is a not-found error.
  EXPECT_EQ(tool("list_chapters", {{"projectId", 999}}), ojson::array());

  // Sends the order alone, so the reads below show that the title and text survive a partial
  // update.
  EXPECT_EQ(tool("update_chapter", {{"id", chapter}, {"orderIndex", 5}}), (ojson{{"ok", true}}));
  ojson moved = tool("get_chapter", {{"id", chapter}});
  EXPECT_EQ(moved["order_index"], 5);
  EXPECT_EQ(moved["title"], "一");
  EXPECT_EQ(moved["content"], "正文");

  // Leaving content out must be an error, because an empty string is a real request to clear the
  // text. Treating the two alike would wipe a chapter whenever a client forgot the member.
  EXPECT_EQ(failure("update_chapter_content", {{"id", chapter}}),
            "error: 缺少参数 content（字符串；传空串 \"\" 表示清空正文）");
  // Clearing saves the old text as a version first, and this is what the restore below brings
  // back.
  EXPECT_EQ(tool("update_chapter_content", {{"id", chapter}, {"content", ""}}), (ojson{{"wordCount", 0}}));
  ojson versions = tool("list_chapter_versions", {{"chapterId", chapter}});
  // ASSERT stops the test here, since the lines below index the first element.
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]["source"], "ai_revise");
  // The list leaves out the text of each version; it has to be fetched by version id.
  EXPECT_FALSE(versions[0].contains("content"));
  EXPECT_EQ(tool("get_chapter_version", {{"versionId", versions[0]["id"]}})["content"], "正文");
  EXPECT_EQ(tool("restore_chapter_version", {{"versionId", versions[0]["id"]}}), (ojson{{"ok", true}}));
  EXPECT_EQ(tool("get_chapter", {{"id", chapter}})["content"], "正文");

  EXPECT_EQ(tool("delete_chapter", {{"id", chapter}}), (ojson{{"ok", true}}));
  EXPECT_EQ(failure("update_chapter_content", {{"id", chapter}, {"content", "x"}}),
            "notfound: 未找到: 章节 '" + std::to_string(chapter) + "' 不存在");
  // Version rows outlive their chapter. One was listed before the restore and a second has been
  // added since, and deleting the chapter removed neither.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version"), 2);
  EXPECT_EQ(failure("create_chapters_from_outline", {{"projectId", 999}, {"outline", "第一章 开端"}}),
            "notfound: 作品 '999' 不存在");
  // Each of the two outline lines becomes one chapter.
  EXPECT_EQ(tool("create_chapters_from_outline", {{"projectId", work}, {"outline", "第一章 开端\n第二章 发展"}}),
            (ojson{{"created", 2}}));
}

// Shows two kinds of update side by side. The update tools overlay, so a missing or null member
// keeps the stored value, while the voice setter replaces, so a missing value clears it.
TEST_F(ProjectTools, StoryBibleOverlaysAndSetters) {
  std::int64_t work = new_work("书");
  std::int64_t other = new_work("别的");
  // One element of the wrong type refuses the whole array; it is neither skipped nor converted.
  // The next call shows that an empty string is a valid element and is kept.
  EXPECT_EQ(failure("create_character", {{"projectId", work}, {"name", "甲"}, {"traits", {"勇", 3, ""}}}),
            "error: 参数 traits 必须是字符串数组");
  std::int64_t character =
      tool("create_character", {{"projectId", work}, {"name", "甲"}, {"traits", {"勇", ""}}})["id"];
  EXPECT_EQ(tool("list_characters", {{"projectId", work}})[0]["traits"], (ojson{"勇", ""}));
  // The projectId in an update is a check on the owner and does not move the character. A mismatch
  // reads as not found within that work.
  EXPECT_EQ(failure("update_character", {{"id", character}, {"projectId", other}}),
            "notfound: 角色 " + std::to_string(character) + " 不存在于作品 " + std::to_string(other));
  EXPECT_EQ(failure("update_character", {{"id", character}, {"projectId", work}, {"name", ""}}),
            "error: 参数无效: 角色名不能为空");
  // The role is valid and the traits are not. The empty role read next proves that the valid half
  // was not saved on its own.
  EXPECT_EQ(failure("update_character", {{"id", character}, {"projectId", work}, {"traits", "x"}, {"role", "主角"}}),
            "error: 参数 traits 必须是字符串数组");
  EXPECT_EQ(tool("list_characters", {{"projectId", work}})[0]["role"], "");
  // Null means no change here, so the traits must survive. Clearing them takes an explicit empty
  // array, as the later call does.
  tool("update_character", {{"id", character}, {"projectId", work}, {"traits", nullptr}, {"role", "主角"}});
  ojson stored = tool("list_characters", {{"projectId", work}})[0];
  EXPECT_EQ(stored["name"], "甲");
  EXPECT_EQ(stored["role"], "主角");
  EXPECT_EQ(stored["traits"], (ojson{"勇", ""}));
  tool("update_character", {{"id", character}, {"projectId", work}, {"traits", ojson::array()}});
  EXPECT_EQ(tool("list_characters", {{"projectId", work}})[0]["traits"], ojson::array());

  tool("set_character_voice", {{"characterId", character}, {"voiceId", "v1"}});
  // Without a voiceId the setter stores an empty voice, removing the "v1" set just before.
  tool("set_character_voice", {{"characterId", character}});
  EXPECT_EQ(tool("list_characters", {{"projectId", work}})[0]["voice_id"], "");
  EXPECT_EQ(failure("set_character_voice_style", {{"characterId", 999}}), "notfound: 未找到: 角色 '999' 不存在");

  std::int64_t chapter = new_chapter(work, "一");
  std::int64_t foreign = new_chapter(other, "外");
  std::int64_t event =
      tool("create_timeline",
           {{"projectId", work}, {"timeLabel", "清晨"}, {"event", "出发"}, {"relatedChapterId", chapter}})["id"];
  // A linked chapter must belong to the same work as the entry. The message names the chapter, the
  // work asked for and the work that owns it.
  EXPECT_EQ(failure("update_timeline", {{"id", event}, {"projectId", work}, {"relatedChapterId", foreign}}),
            fmt::format("error: 参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId",
                        foreign, work, other));
  // In an update a null link keeps the chapter already linked. In a create, further down, the same
  // null stores no link.
  tool("update_timeline", {{"id", event}, {"projectId", work}, {"relatedChapterId", nullptr}, {"event", "回家"}});
  ojson timeline = tool("list_timeline", {{"projectId", work}})[0];
  EXPECT_EQ(timeline["related_chapter_id"], chapter);
  EXPECT_EQ(timeline["event"], "回家");
  EXPECT_EQ(
      failure("create_timeline", {{"projectId", work}, {"timeLabel", "夜"}, {"event", "e"}, {"relatedChapterId", "x"}}),
      "error: 参数 relatedChapterId 必须是整数");
  std::int64_t loose =
      tool("create_timeline",
           {{"projectId", work}, {"timeLabel", "夜"}, {"event", "e"}, {"relatedChapterId", nullptr}})["id"];
  EXPECT_EQ(count("SELECT COUNT(*) FROM timeline WHERE related_chapter_id IS NULL AND id = " + std::to_string(loose)),
            1);
  // The entry with a chapter and the one without are the only rows, so the refused create added
  // nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM timeline"), 2);
  tool("delete_timeline", {{"id", event}});
  // Deleting twice is an error the second time, not a silent success.
  EXPECT_EQ(failure("delete_timeline", {{"id", event}}),
            "notfound: 未找到: 时间线条目 '" + std::to_string(event) + "' 不存在");

  std::int64_t term = tool("create_worldbuilding", {{"projectId", work}, {"term", "灵气"}})["id"];
  EXPECT_EQ(tool("list_worldbuilding", {{"projectId", work}})[0]["category"], "设定");
  EXPECT_EQ(failure("update_worldbuilding", {{"id", term}, {"projectId", other}}),
            "notfound: 世界观词条 " + std::to_string(term) + " 不存在于作品 " + std::to_string(other));
  // Marks the work as deleted while its row stays, and the setter must then treat it as missing.
  // This comes last because the checks above use the same work as a live foreign owner.
  exec("UPDATE project SET deleted_at = datetime('now') WHERE id = " + std::to_string(other));
  EXPECT_EQ(failure("set_project_art_style", {{"projectId", other}, {"artStyle", "x"}}),
            "notfound: 未找到: 作品 '" + std::to_string(other) + "' 不存在");
}

// Follows a chapter's storyboard from single shots through draft import, reordering and clearing
// to drafts given as arrays. The counts depend on the steps before them, so a new step in the
// middle can shift later numbers.
TEST_F(ProjectTools, StoryboardShots) {
  std::int64_t work = new_work("书");
  std::int64_t chapter = new_chapter(work, "一");
  std::int64_t other_chapter = new_chapter(work, "二");
  EXPECT_EQ(tool("list_storyboard_shots", {{"chapterId", 999}}), ojson::array());
  std::int64_t shot =
      tool("create_storyboard_shot",
           {{"projectId", work}, {"chapterId", chapter}, {"scene", "街"}, {"characters", {"甲"}}})["id"];
  // A shot created without a source is stored as "import". The query has no WHERE clause and
  // relies on this being the only shot in the table.
  EXPECT_EQ(text("SELECT source FROM storyboard_shot"), "import");
  EXPECT_EQ(failure("create_storyboard_shot", {{"projectId", work}, {"chapterId", chapter}, {"source", "legacy"}}),
            "error: 参数无效: 分镜来源「legacy」无效，只能是 ai / user / import");
  // The chapterId says where the shot is expected to be; it cannot be used to move the shot, even
  // within the same work.
  EXPECT_EQ(failure("update_storyboard_shot", {{"id", shot}, {"chapterId", other_chapter}}),
            fmt::format("notfound: 分镜 {} 不存在于章节 {}", shot, other_chapter));
  // The orderIndex sent here has no effect: the shot still reads 0 below. Its position changes
  // through the reorder tool.
  tool("update_storyboard_shot", {{"id", shot}, {"chapterId", chapter}, {"dialogue", "你好"}, {"orderIndex", 7}});
  ojson listed = tool("list_storyboard_shots", {{"chapterId", chapter}})[0];
  EXPECT_EQ(listed["scene"], "街");
  EXPECT_EQ(listed["dialogue"], "你好");
  EXPECT_EQ(listed["characters"], (ojson{"甲"}));
  EXPECT_EQ(listed["order_index"], 0);

  EXPECT_EQ(failure("save_storyboard_from_draft", {{"projectId", work}, {"chapterId", chapter}}),
            "error: 缺少参数 drafts（分镜草稿数组）");
  // A null drafts member counts as present and fails in parsing, so it gets another message than a
  // missing one.
  EXPECT_TRUE(failure("save_storyboard_from_draft", {{"projectId", work}, {"chapterId", chapter}, {"drafts", nullptr}})
                  .starts_with("error: drafts 解析失败: "));
  // Replacing is the default, so an empty list would wipe the chapter's shots and is refused. With
  // replace set to false, further down, the same empty list is harmless and reports 0 saved.
  EXPECT_EQ(
      failure("save_storyboard_from_draft", {{"projectId", work}, {"chapterId", chapter}, {"drafts", ojson::array()}}),
      "error: 参数无效: 没有可导入的分镜，已取消（替换本章不会清空现有分镜）");
  EXPECT_EQ(failure("save_storyboard_from_draft",
                    {{"projectId", work}, {"chapterId", chapter}, {"replace", "no"}, {"drafts", {{{"scene", "a"}}}}}),
            "error: 参数 replace 必须是布尔值");
  // The original shot is still there, so none of the refused imports cleared the chapter before
  // failing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot"), 1);
  // A null replace falls back to replacing: one old shot and two drafts end as two shots, not
  // three. Both drafts carry a point_index, one as a number and one as a string, and both count in
  // the single warning.
  ojson saved = tool("save_storyboard_from_draft",
                     {{"projectId", work},
                      {"chapterId", chapter},
                      {"replace", nullptr},
                      {"drafts", {{{"scene", "a"}, {"point_index", 1}}, {{"scene", "b"}, {"point_index", "2"}}}}});
  EXPECT_EQ(saved["saved"], 2);
  ASSERT_EQ(saved["warnings"].size(), 1u);
  EXPECT_TRUE(saved["warnings"][0].get<std::string>().starts_with("2 个草稿带了 point_index"));
  ojson shots = tool("list_storyboard_shots", {{"chapterId", chapter}});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(tool("save_storyboard_from_draft",
                 {{"projectId", work}, {"chapterId", chapter}, {"replace", false}, {"drafts", ojson::array()}}),
            (ojson{{"saved", 0}}));

  std::int64_t a = shots[0]["id"], b = shots[1]["id"];
  // One bad id refuses the whole list, and the first shot must still be the old one afterwards.
  EXPECT_EQ(failure("reorder_storyboard_shots", {{"chapterId", chapter}, {"ids", {b, "x", a}}}),
            "error: 参数 ids 必须是整数数组");
  EXPECT_EQ(tool("list_storyboard_shots", {{"chapterId", chapter}})[0]["id"], a);
  tool("reorder_storyboard_shots", {{"chapterId", chapter}, {"ids", {b, a}}});
  EXPECT_EQ(tool("list_storyboard_shots", {{"chapterId", chapter}})[0]["id"], b);
  EXPECT_EQ(failure("reorder_storyboard_shots", {{"chapterId", chapter}, {"ids", "1,2"}}),
            "error: 缺少参数 ids（分镜 id 数组）");
  EXPECT_EQ(tool("chapter_artifact_summary", {{"chapterId", chapter}})["shots"], 2);
  // Clearing reports how many shots it removed, and clearing an empty chapter succeeds with 0.
  EXPECT_EQ(tool("clear_chapter_storyboard", {{"chapterId", chapter}}), (ojson{{"cleared", 2}}));
  EXPECT_EQ(tool("clear_chapter_storyboard", {{"chapterId", chapter}}), (ojson{{"cleared", 0}}));

  // A draft may be an array of its fields in order, all twenty or the first few.
  ojson positional = ojson::array({"桥头", "远景", "",       ojson::array({"甲", "乙"}),
                                   "走",   "",     "",       "",
                                   "",     "",     "",       "",
                                   "",     "甲",   "bridge", "",
                                   "备注", "",     nullptr,  3});
  // Two fields are enough. The fields left out take their defaults, so the characters read back as
  // an empty array.
  ojson first_two = ojson::array({"渡口", "近景"});
  EXPECT_EQ(
      tool("save_storyboard_from_draft",
           {{"projectId", work}, {"chapterId", chapter}, {"drafts", ojson::array({positional, first_two})}})["saved"],
      2);
  ojson stored = tool("list_storyboard_shots", {{"chapterId", chapter}});
  EXPECT_EQ(stored[0]["scene"], "桥头");
  EXPECT_EQ(stored[0]["shot_type"], "远景");
  EXPECT_EQ(stored[0]["characters"], (ojson{"甲", "乙"}));
  EXPECT_EQ(stored[0]["speaker"], "甲");
  EXPECT_EQ(stored[0]["image_prompt"], "bridge");
  EXPECT_EQ(stored[0]["notes"], "备注");
  EXPECT_FALSE(stored[0].contains("point_id"));
  EXPECT_EQ(stored[1]["scene"], "渡口");
  EXPECT_EQ(stored[1]["shot_type"], "近景");
  EXPECT_EQ(stored[1]["characters"], ojson::array());
  // The array already held all twenty fields, so one more makes 21. It is refused rather than
  // having its tail dropped.
  positional.push_back("多余");
  EXPECT_EQ(failure("save_storyboard_from_draft",
                    {{"projectId", work}, {"chapterId", chapter}, {"drafts", ojson::array({positional})}}),
            "error: drafts 解析失败: invalid length 21, expected fewer elements in array");
  // This shot went when the chapter was cleared, and the shots saved since must not have taken
  // over its id for the check to hold.
  EXPECT_EQ(failure("delete_storyboard_shot", {{"id", a}}), fmt::format("notfound: 未找到: 分镜 '{}' 不存在", a));
}

}  // namespace
}  // namespace quarnelle::testing
