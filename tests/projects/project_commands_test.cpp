// Works through their commands: creation (free works included), defaults,
// updates, the list and its search, the recycle bin and erasing a work.

#include <set>
#include <thread>

#include <fmt/format.h>

#include "services/products/project_binding.h"
#include "services/projects/project_service.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class ProjectCommands : public WorkTest {};

TEST_F(ProjectCommands, BlankTitlesAreRefusedAndNothingIsWritten) {
  for (const char* title : {"", "   ", "\t\u3000\n"}) {
    expect_error(call("create_project", {{"input", {{"title", title}}}}), "INVALID_INPUT", "参数无效: 书名不能为空");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 0);
  std::int64_t id = new_work("原名");
  expect_error(call("update_project", {{"id", id}, {"input", {{"title", "  "}}}}), "INVALID_INPUT",
               "参数无效: 书名不能为空");
  EXPECT_EQ(ok("get_project", {{"id", id}})["title"], "原名");
}

TEST_F(ProjectCommands, ANewWorkCarriesItsDefaultsInRecordOrder) {
  std::int64_t id = ok("create_project", {{"input", {{"title", " 标题 "}, {"product_id", 5}}}}).get<std::int64_t>();
  ojson work = ok("get_project", {{"id", id}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : work.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "title", "genre", "summary", "word_goal", "status", "cover_path",
                                      "art_style", "style_prompt", "style_sample", "bgm_path", "bgm_volume",
                                      "content_type", "word_count", "chapter_count", "created_at", "updated_at"}));
  EXPECT_EQ(work["title"], " 标题 ");
  EXPECT_EQ(work["genre"], "");
  EXPECT_EQ(work["word_goal"], 0);
  EXPECT_EQ(work["status"], "草稿");
  EXPECT_TRUE(work["cover_path"].is_null());
  EXPECT_EQ(work["content_type"], "novel");
  EXPECT_DOUBLE_EQ(work["bgm_volume"].get<double>(), 0.2);
  EXPECT_EQ(work["chapter_count"], 0);
}

TEST_F(ProjectCommands, ContentTypeFreeMustMatchExactly) {
  struct Case {
    std::string content_type;
    std::string stored_type;
    std::int64_t chapters;
  };
  for (const Case& c : std::vector<Case>{{"Free", "Free", 0}, {" free", " free", 0}, {"free", "free", 1}}) {
    std::int64_t id =
        ok("create_project", {{"input", {{"title", "  作品 "}, {"content_type", c.content_type}}}}).get<std::int64_t>();
    ojson work = ok("get_project", {{"id", id}});
    EXPECT_EQ(work["content_type"], c.stored_type);
    EXPECT_EQ(work["chapter_count"], c.chapters);
    // The free path trims the title; the ordinary one stores it as sent.
    EXPECT_EQ(work["title"], c.chapters == 1 ? "作品" : "  作品 ");
  }
}

TEST_F(ProjectCommands, BlankStyleFieldsTakeTheDefaultSettings) {
  struct Case {
    std::optional<std::string> setting;
    ojson given;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {std::nullopt, nullptr, ""},
      {"   ", "  ", "  "},
      {"  温暖笔触  ", "", "  温暖笔触  "},
      {"  温暖笔触  ", nullptr, "  温暖笔触  "},
      {"  温暖笔触  ", "自有风格", "自有风格"},
  };
  for (const Case& c : cases) {
    if (c.setting) {
      ok("set_config", {{"key", "default_style_prompt"}, {"value", *c.setting}});
      ok("set_config", {{"key", "default_style_sample"}, {"value", *c.setting}});
    } else {
      call("delete_config", {{"key", "default_style_prompt"}});
      call("delete_config", {{"key", "default_style_sample"}});
    }
    ojson input = {{"title", "书"}, {"style_prompt", c.given}, {"style_sample", c.given}};
    std::int64_t id = ok("create_project", {{"input", input}}).get<std::int64_t>();
    ojson work = ok("get_project", {{"id", id}});
    EXPECT_EQ(work["style_prompt"], c.stored) << input.dump();
    EXPECT_EQ(work["style_sample"], c.stored) << input.dump();
  }
}

TEST_F(ProjectCommands, UpdateResetsOmittedFieldsAndMissesDeletedWorks) {
  std::int64_t id = ok("create_project", {{"input",
                                           {{"title", "书"},
                                            {"genre", "玄幻"},
                                            {"summary", "简介"},
                                            {"word_goal", 1000},
                                            {"status", "连载中"},
                                            {"art_style", "水墨"}}}})
                        .get<std::int64_t>();
  ok("update_project", {{"id", id}, {"input", {{"title", "新书"}, {"art_style", "忽略"}}}});
  ojson work = ok("get_project", {{"id", id}});
  EXPECT_EQ(work["title"], "新书");
  EXPECT_EQ(work["genre"], "");
  EXPECT_EQ(work["summary"], "");
  EXPECT_EQ(work["word_goal"], 0);
  EXPECT_EQ(work["status"], "草稿");
  EXPECT_EQ(work["art_style"], "水墨");

  ok("delete_project", {{"id", id}});
  const std::string missing = fmt::format("未找到: 工程 '{}' 不存在", id);
  expect_error(call("update_project", {{"id", id}, {"input", {{"title", "x"}}}}), "NOT_FOUND", missing);
  expect_error(call("get_project", {{"id", id}}), "NOT_FOUND", missing);
  expect_error(call("delete_project", {{"id", id}}), "NOT_FOUND", missing);
  expect_error(call("get_project", {{"id", 999}}), "NOT_FOUND", "未找到: 工程 '999' 不存在");
}

TEST_F(ProjectCommands, MalformedInputsAreArgumentErrors) {
  const std::vector<ojson> bad = {
      {{"input", {{"genre", "无书名"}}}},
      {{"input", {{"title", "书"}, {"word_goal", 3.5}}}},
      {{"input", {{"title", "书"}, {"word_goal", "3"}}}},
      {{"input", {{"title", 7}}}},
      {{"input", "书"}},
      ojson::object(),
  };
  for (const ojson& args : bad) {
    CommandReply reply = call("create_project", args);
    EXPECT_EQ(reply.kind, CommandReplyKind::argument_error) << args.dump() << " -> " << reply.value.dump();
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid args `input` for command `create_project`: "));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 0);
}

TEST_F(ProjectCommands, ListMatchesTitleOrSummaryWithLikeWildcards) {
  ok("create_project", {{"input", {{"title", "abc"}}}});
  ok("create_project", {{"input", {{"title", "别的"}, {"summary", "讲 ABC 的故事"}}}});
  ok("create_project", {{"input", {{"title", "第三本"}, {"genre", "abc"}}}});
  std::int64_t binned = new_work("abc 已删");
  ok("delete_project", {{"id", binned}});

  auto titles = [&](const ojson& args) {
    std::multiset<std::string> out;
    for (const auto& work : ok("list_projects", args)) out.insert(work["title"].get<std::string>());
    return out;
  };
  using Titles = std::multiset<std::string>;
  EXPECT_EQ(titles(ojson::object()), (Titles{"abc", "别的", "第三本"}));
  EXPECT_EQ(titles({{"search", ""}}), (Titles{"abc", "别的", "第三本"}));
  EXPECT_EQ(titles({{"search", nullptr}}), (Titles{"abc", "别的", "第三本"}));
  EXPECT_EQ(titles({{"search", "a_c"}}), (Titles{"abc", "别的"}));
  EXPECT_EQ(titles({{"search", "%"}}), (Titles{"abc", "别的", "第三本"}));
  EXPECT_EQ(titles({{"search", "不存在"}}), Titles{});
}

TEST_F(ProjectCommands, ListIsNewestFirstAndCountsLiveChapters) {
  std::int64_t older = new_work("旧");
  std::int64_t newer = new_work("新");
  exec(fmt::format("UPDATE project SET updated_at = '2000-01-01 00:00:00' WHERE id = {}", older));
  new_chapter(newer, "一", "四个字。");
  std::int64_t gone = new_chapter(newer, "二", "另外五个字");
  new_chapter(newer, "三", "ab c");
  ok("delete_chapter", {{"id", gone}});
  ojson works = ok("list_projects");
  ASSERT_EQ(works.size(), 2u);
  EXPECT_EQ(works[0]["id"], newer);
  EXPECT_EQ(works[0]["chapter_count"], 2);
  EXPECT_EQ(works[0]["word_count"], 4 + 3);
  EXPECT_EQ(works[1]["word_count"], 0);
}

// The window takes the list as JSON text written straight from the records;
// it must be the very text the value would be written as, and a record that
// cannot be written fails the same way.
TEST_F(ProjectCommands, TheWindowGetsTheListAsTheSameJsonText) {
  EXPECT_EQ(app.invoke_as_window("list_projects").json_text, "[]");

  const std::int64_t plain = new_work("平常的书");
  const std::int64_t odd = new_work("引号\" 反斜杠\\ 换行\n 控制\x01\x1f 表情\xF0\x9F\x98\x80 /");
  exec(fmt::format("UPDATE project SET bgm_volume = 0.35, cover_path = 'project_covers/a.png', genre = '\t' "
                   "WHERE id = {}", odd));
  exec(fmt::format("UPDATE project SET product_id = 7, bgm_volume = 1 WHERE id = {}", plain));
  const CommandReply text = app.invoke_as_window("list_projects");
  ASSERT_TRUE(text.is_ok());
  ASSERT_TRUE(text.is_text());
  EXPECT_TRUE(text.value.is_null());
  EXPECT_EQ(text.json_text, ok("list_projects").dump());

  // Calls that take values (tools, tests) still get a value.
  EXPECT_FALSE(call("list_projects").is_text());

  // A title that is not UTF-8 cannot be written either way.
  exec(fmt::format("UPDATE project SET title = CAST(X'E4BDFF' AS TEXT) WHERE id = {}", plain));
  const CommandReply broken = app.invoke_as_window("list_projects");
  EXPECT_EQ(broken.kind, CommandReplyKind::error);
  EXPECT_FALSE(broken.is_text());
  EXPECT_EQ(broken.value, call("list_projects").value);
}

TEST_F(ProjectCommands, FreeWorksAreNumberedPastEveryTitleUsed) {
  auto free_title = [&](const ojson& args) { return ok("create_free_project", args)["project"]["title"]; };
  EXPECT_EQ(free_title(ojson::object()), "自由创作 1");
  new_work("自由创作 3");
  EXPECT_EQ(free_title({{"title", "   "}}), "自由创作 4");
  std::int64_t binned = new_work("自由创作 9");
  ok("delete_project", {{"id", binned}});
  EXPECT_EQ(free_title({{"title", nullptr}}), "自由创作 10");
  EXPECT_EQ(free_title({{"title", " 我的分镜 "}}), "我的分镜");

  ojson created = ok("create_free_project");
  std::vector<std::string> keys;
  for (const auto& [key, value] : created.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "chapter"}));
  EXPECT_EQ(created["project"]["content_type"], "free");
  EXPECT_EQ(created["project"]["chapter_count"], 1);
  EXPECT_EQ(created["chapter"]["title"], "分镜集 1");
  EXPECT_EQ(created["chapter"]["content"], "");
  EXPECT_EQ(created["chapter"]["word_count"], 0);
  EXPECT_EQ(created["chapter"]["order_index"], 0);
  EXPECT_EQ(created["chapter"]["project_id"], created["project"]["id"]);
}

TEST_F(ProjectCommands, ParallelFreeWorksGetDistinctNumbers) {
  constexpr int kThreads = 8;
  constexpr int kEach = 5;
  std::vector<std::vector<std::string>> titles(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          CommandReply reply = app.invoke("create_free_project", ojson::object());
          if (reply.is_ok()) titles[t].push_back(reply.value["project"]["title"].get<std::string>());
        }
      });
    }
  }
  std::set<std::string> distinct;
  for (const auto& list : titles) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(distinct.contains(fmt::format("自由创作 {}", kThreads * kEach)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter WHERE title = '分镜集 1'"), kThreads * kEach);
}

TEST_F(ProjectCommands, FreeCreationFailingMidwayLeavesNoWork) {
  exec("CREATE TRIGGER refuse_chapter BEFORE INSERT ON chapter BEGIN SELECT RAISE(ABORT, 'refused'); END");
  CommandReply reply = call("create_free_project");
  expect_error(reply, "DATABASE_ERROR", "数据库错误: refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 0);
}

TEST_F(ProjectCommands, RecycleBinListsRestoresAndRefuses) {
  std::int64_t first = new_work("一");
  std::int64_t second = new_work("二");
  ok("delete_project", {{"id", first}});
  exec(fmt::format("UPDATE project SET deleted_at = '2000-01-01 00:00:00' WHERE id = {}", first));
  ok("delete_project", {{"id", second}});
  ojson binned = ok("list_deleted_projects");
  ASSERT_EQ(binned.size(), 2u);
  EXPECT_EQ(binned[0]["id"], second);
  EXPECT_EQ(binned[1]["id"], first);

  const std::string not_binned = fmt::format("未找到: 工程 '{}' 不存在或未在回收站", first);
  EXPECT_TRUE(ok("restore_project", {{"id", first}}).is_null());
  expect_error(call("restore_project", {{"id", first}}), "NOT_FOUND", not_binned);
  EXPECT_EQ(ok("get_project", {{"id", first}})["title"], "一");
  EXPECT_EQ(ok("list_deleted_projects").size(), 1u);
}

class HardDelete : public ProjectCommands {
 protected:
  void fill(std::int64_t id) const {
    std::int64_t chapter = new_chapter(id, "章", "正文");
    ok("snapshot_chapter", {{"chapterId", chapter}, {"source", "manual"}});
    ok("create_character", {{"input", {{"project_id", id}, {"name", "甲"}}}});
    ok("create_worldbuilding", {{"input", {{"project_id", id}, {"term", "灵气"}}}});
    ok("create_timeline", {{"input", {{"project_id", id}, {"time_label", ""}, {"event", "开端"}}}});
    exec(fmt::format(
        "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no) VALUES ({0}, {1}, 1);"
        "INSERT INTO shot_image (shot_id, path) SELECT MAX(id), 'storyboard_images/a.png' FROM storyboard_shot;"
        "INSERT INTO media_task (shot_id, kind, status) SELECT MAX(id), 'video', 'done' FROM storyboard_shot;"
        "INSERT INTO film_task (project_id, chapter_id, status) VALUES ({0}, {1}, 'done');"
        "INSERT INTO film_variant (project_id, chapter_id, name, params) VALUES ({0}, {1}, 'v', '{{}}');"
        "INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, rule_id, reason_code, "
        "reason_text) VALUES ({0}, 'chapter', {1}, 'content', '最', 'r', 'other', '理由');",
        id, chapter));
  }

  // Rows of work `id` in every table, in the order of the erase.
  std::vector<std::int64_t> rows_of(std::int64_t id) const {
    std::vector<std::string> queries = {
        "SELECT COUNT(*) FROM media_task WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE project_id = {})",
        "SELECT COUNT(*) FROM shot_image WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE project_id = {})",
        "SELECT COUNT(*) FROM chapter_version WHERE chapter_id IN (SELECT id FROM chapter WHERE project_id = {})",
        "SELECT COUNT(*) FROM storyboard_shot WHERE project_id = {}",
        "SELECT COUNT(*) FROM film_task WHERE project_id = {}",
        "SELECT COUNT(*) FROM film_variant WHERE project_id = {}",
        "SELECT COUNT(*) FROM chapter WHERE project_id = {}",
        "SELECT COUNT(*) FROM character WHERE project_id = {}",
        "SELECT COUNT(*) FROM worldbuilding WHERE project_id = {}",
        "SELECT COUNT(*) FROM timeline WHERE project_id = {}",
        "SELECT COUNT(*) FROM compliance_ignore WHERE project_id = {}",
        "SELECT COUNT(*) FROM project WHERE id = {}",
    };
    std::vector<std::int64_t> counts;
    for (const auto& q : queries) counts.push_back(count(fmt::format(fmt::runtime(q), id)));
    return counts;
  }
};

TEST_F(HardDelete, ErasesALiveWorkWithEverythingItOwnsAndNothingElse) {
  std::int64_t doomed = new_work("删");
  std::int64_t kept = new_work("留");
  fill(doomed);
  fill(kept);
  const std::vector<std::int64_t> one_each(12, 1);
  ASSERT_EQ(rows_of(doomed), one_each);
  EXPECT_TRUE(ok("hard_delete_project", {{"id", doomed}}).is_null());
  EXPECT_EQ(rows_of(doomed), std::vector<std::int64_t>(12, 0));
  EXPECT_EQ(rows_of(kept), one_each);
  expect_error(call("hard_delete_project", {{"id", doomed}}), "NOT_FOUND",
               fmt::format("未找到: 工程 '{}' 不存在", doomed));
}

TEST_F(HardDelete, AFailureMidwayKeepsEveryRow) {
  std::int64_t id = new_work("删不掉");
  fill(id);
  ok("delete_project", {{"id", id}});
  exec(
      "CREATE TRIGGER refuse_character_delete BEFORE DELETE ON character "
      "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  expect_error(call("hard_delete_project", {{"id", id}}), "DATABASE_ERROR", "数据库错误: kept");
  EXPECT_EQ(rows_of(id), std::vector<std::int64_t>(12, 1));
}

// Binding is reached from the product pages and the package import, so the
// service is called directly here.
TEST_F(ProjectCommands, BindingAProductChecksItAndUnbindingDropsTheKey) {
  std::int64_t id = new_work("带货");
  exec("INSERT INTO product (name) VALUES ('在售'); INSERT INTO product (name, deleted_at) VALUES ('下架', 'x')");
  const std::int64_t live = count("SELECT id FROM product WHERE name = '在售'");
  const std::int64_t binned = count("SELECT id FROM product WHERE name = '下架'");
  AppState& state = app.state();

  for (std::int64_t missing : {binned, std::int64_t{999}}) {
    auto refused = set_project_product(state, id, missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, fmt::format("商品 '{}' 不存在", missing));
  }
  EXPECT_FALSE(ok("get_project", {{"id", id}}).contains("product_id"));

  exec(fmt::format("UPDATE project SET updated_at = '2000-01-01 00:00:00' WHERE id = {}", id));
  EXPECT_EQ(set_project_product(state, id, live), true);
  ojson work = ok("get_project", {{"id", id}});
  EXPECT_EQ(work["product_id"], live);
  EXPECT_EQ(std::prev(work.end()).key(), "product_id");
  EXPECT_NE(work["updated_at"], "2000-01-01 00:00:00");

  EXPECT_EQ(set_project_product(state, id, std::nullopt), true);
  EXPECT_FALSE(ok("get_project", {{"id", id}}).contains("product_id"));
  EXPECT_EQ(set_project_product(state, 999, std::nullopt), false);
  ok("delete_project", {{"id", id}});
  EXPECT_EQ(set_project_product(state, id, live), false);
  EXPECT_EQ(count(fmt::format("SELECT product_id IS NULL FROM project WHERE id = {}", id)), 1);
}

TEST_F(ProjectCommands, MusicVolumeIsClamped) {
  std::int64_t id = new_work("配乐");
  struct Case {
    double given, stored;
  };
  for (const Case& c : std::vector<Case>{{1.7, 1.0}, {-0.2, 0.0}, {0.35, 0.35}, {1, 1.0}}) {
    ok("set_project_bgm_volume", {{"projectId", id}, {"volume", c.given}});
    EXPECT_DOUBLE_EQ(ok("get_project", {{"id", id}})["bgm_volume"].get<double>(), c.stored) << c.given;
  }
  ok("delete_project", {{"id", id}});
  expect_error(call("set_project_bgm_volume", {{"projectId", id}, {"volume", 0.5}}), "NOT_FOUND",
               fmt::format("未找到: 作品 '{}' 不存在", id));
}

}  // namespace
}  // namespace quarnelle::testing
