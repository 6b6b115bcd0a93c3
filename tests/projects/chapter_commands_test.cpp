// Chapters and versions through their commands: positions, word counts, the
// outline import, snapshots and restores, bad input and parallel appends.

#include <set>
#include <thread>

#include <sqlite3.h>

#include <fmt/format.h>

#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class ChapterCommands : public WorkTest {
 protected:
  ojson chapter(std::int64_t id) const { return ok("get_chapter", {{"id", id}}); }
  std::int64_t work_ = new_work("书");
};

TEST_F(ChapterCommands, TitlesAreCheckedTrimmedAndStoredAsSent) {
  for (const char* title : {"", "   ", "\u3000"}) {
    expect_error(call("create_chapter", {{"input", {{"project_id", work_}, {"title", title}}}}), "INVALID_INPUT",
                 "参数无效: 章节标题不能为空");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter"), 0);
  std::int64_t id = new_chapter(work_, " 第一章 ");
  EXPECT_EQ(chapter(id)["title"], " 第一章 ");
  expect_error(call("update_chapter", {{"id", id}, {"input", {{"project_id", work_}, {"title", " "}}}}),
               "INVALID_INPUT", "参数无效: 章节标题不能为空");
}

TEST_F(ChapterCommands, AppendsFollowTheLastLiveChapter) {
  std::int64_t a = new_chapter(work_, "一");
  std::int64_t b = new_chapter(work_, "二");
  EXPECT_EQ(chapter(a)["order_index"], 0);
  EXPECT_EQ(chapter(b)["order_index"], 1);
  ok("delete_chapter", {{"id", b}});
  EXPECT_EQ(chapter(new_chapter(work_, "三"))["order_index"], 1);
  EXPECT_EQ(chapter(new_chapter(new_work("另一本"), "首章"))["order_index"], 0);
}

TEST_F(ChapterCommands, UpdateReplacesTheRecordButKeepsPositionUnlessGiven) {
  std::int64_t first = new_chapter(work_, "一");
  std::int64_t id =
      ok("create_chapter",
         {{"input",
           {{"project_id", work_}, {"title", "二"}, {"volume", "卷一"}, {"content", "正文内容"}, {"outline", "大纲"}}}})
          .get<std::int64_t>();
  std::int64_t other_work = new_work("别的书");
  ok("update_chapter", {{"id", id}, {"input", {{"project_id", other_work}, {"title", "二改"}}}});
  ojson updated = chapter(id);
  EXPECT_EQ(updated["title"], "二改");
  EXPECT_EQ(updated["content"], "");
  EXPECT_EQ(updated["word_count"], 0);
  EXPECT_EQ(updated["volume"], "");
  EXPECT_EQ(updated["outline"], "");
  EXPECT_EQ(updated["order_index"], 1);
  EXPECT_EQ(updated["project_id"], work_);

  ok("update_chapter",
     {{"id", id}, {"input", {{"project_id", work_}, {"title", "二"}, {"order_index", 0}, {"content", "ab cd"}}}});
  EXPECT_EQ(chapter(id)["word_count"], 4);
  ojson listed = ok("list_chapters", {{"projectId", work_}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], first);  // both at 0: ties go by id
  EXPECT_EQ(listed[1]["id"], id);
}

TEST_F(ChapterCommands, SavingCountsEveryNonWhiteSpaceCharacter) {
  std::int64_t id = new_chapter(work_, "章");
  struct Case {
    std::string content;
    std::int64_t words;
  };
  const std::vector<Case> cases = {
      {"三个字  \n", 3}, {"hello world", 10}, {"春眠，不觉", 5}, {"\t\r\n \u3000\u00a0\u2028", 0}, {"😀\u200b", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ok("save_chapter_content", {{"id", id}, {"content", c.content}}), c.words) << c.content;
    EXPECT_EQ(chapter(id)["content"], c.content);
    EXPECT_EQ(chapter(id)["word_count"], c.words);
  }
}

TEST_F(ChapterCommands, BinnedChaptersAreGoneForEveryOperation) {
  std::int64_t id = new_chapter(work_, "章", "文");
  ok("delete_chapter", {{"id", id}});
  const std::string missing = fmt::format("未找到: 章节 '{}' 不存在", id);
  expect_error(call("delete_chapter", {{"id", id}}), "NOT_FOUND", missing);
  expect_error(call("get_chapter", {{"id", id}}), "NOT_FOUND", missing);
  expect_error(call("save_chapter_content", {{"id", id}, {"content", "x"}}), "NOT_FOUND", missing);
  expect_error(call("update_chapter", {{"id", id}, {"input", {{"project_id", work_}, {"title", "x"}}}}), "NOT_FOUND",
               missing);
  expect_error(call("snapshot_chapter", {{"chapterId", id}, {"source", "manual"}}), "NOT_FOUND", missing);
  EXPECT_TRUE(ok("list_chapters", {{"projectId", work_}}).empty());
  EXPECT_TRUE(ok("list_chapters", {{"projectId", 12345}}).empty());
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", id)), "文");
}

TEST_F(ChapterCommands, OutlineBecomesChaptersInOrderAfterTheExistingOnes) {
  new_chapter(work_, "序章");
  const std::string outline =
      "第一卷\n1. 开端 | 主角登场\n2、重逢\n\n## 第二卷\n第三章 远行｜离家\n第四章 卷土重来\n123\n｜只有大纲\n"
      "# \n尾声";
  EXPECT_EQ(ok("create_chapters_from_outline", {{"projectId", work_}, {"outline", outline}}), 4);
  ojson chapters = ok("list_chapters", {{"projectId", work_}});
  ASSERT_EQ(chapters.size(), 5u);
  struct Want {
    std::string volume, title, outline;
    std::int64_t order;
  };
  const std::vector<Want> want = {{"第一卷", "开端", "主角登场", 1},
                                  {"第一卷", "重逢", "", 2},
                                  {"第二卷", "第三章 远行", "离家", 3},
                                  {"", "尾声", "", 4}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ojson& ch = chapters[i + 1];
    EXPECT_EQ(ch["volume"], want[i].volume) << i;
    EXPECT_EQ(ch["title"], want[i].title) << i;
    EXPECT_EQ(ch["outline"], want[i].outline) << i;
    EXPECT_EQ(ch["order_index"], want[i].order) << i;
    EXPECT_EQ(ch["content"], "") << i;
  }
  expect_error(call("create_chapters_from_outline", {{"projectId", work_}, {"outline", "第一卷\n# 第二卷\n"}}),
               "INVALID_INPUT", "参数无效: 未能从大纲解析出任何章节");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter"), 5);
}

TEST_F(ChapterCommands, VersionsSnapshotListRestoreAndDelete) {
  std::int64_t id = new_chapter(work_, "章", "第一稿");
  EXPECT_TRUE(ok("list_chapter_versions", {{"chapterId", id}}).empty());
  std::int64_t v1 = ok("snapshot_chapter", {{"chapterId", id}, {"source", "ai_chapter"}}).get<std::int64_t>();
  ok("save_chapter_content", {{"id", id}, {"content", "第二稿更长"}});
  ok("update_chapter", {{"id", id}, {"input", {{"project_id", work_}, {"title", "改名"}, {"content", "第二稿更长"}}}});

  ojson version = ok("get_chapter_version", {{"versionId", v1}});
  EXPECT_EQ(version, (ojson{{"id", v1},
                            {"chapter_id", id},
                            {"title", "章"},
                            {"content", "第一稿"},
                            {"word_count", 3},
                            {"source", "ai_chapter"},
                            {"created_at", version["created_at"]}}));

  ok("restore_chapter_version", {{"versionId", v1}});
  ok("restore_chapter_version", {{"versionId", v1}});
  ojson restored = chapter(id);
  EXPECT_EQ(restored["content"], "第一稿");
  EXPECT_EQ(restored["word_count"], 3);
  EXPECT_EQ(restored["title"], "改名");

  ojson versions = ok("list_chapter_versions", {{"chapterId", id}});
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0]["source"], "manual");
  EXPECT_EQ(versions[1]["source"], "manual");
  EXPECT_EQ(versions[2]["id"], v1);
  EXPECT_FALSE(versions[0].contains("content"));
  EXPECT_EQ(ok("get_chapter_version", {{"versionId", versions[1]["id"]}})["content"], "第二稿更长");
  EXPECT_EQ(ok("get_chapter_version", {{"versionId", versions[0]["id"]}})["content"], "第一稿");

  std::int64_t newest = versions[0]["id"].get<std::int64_t>();
  EXPECT_TRUE(ok("delete_chapter_version", {{"versionId", newest}}).is_null());
  const std::string gone = fmt::format("未找到: 版本 '{}' 不存在", newest);
  expect_error(call("delete_chapter_version", {{"versionId", newest}}), "NOT_FOUND", gone);
  expect_error(call("get_chapter_version", {{"versionId", newest}}), "NOT_FOUND", gone);
  expect_error(call("restore_chapter_version", {{"versionId", newest}}), "NOT_FOUND", gone);
}

TEST_F(ChapterCommands, RestoringIntoABinnedChapterWritesNothing) {
  std::int64_t id = new_chapter(work_, "章", "原文");
  std::int64_t v = ok("snapshot_chapter", {{"chapterId", id}, {"source", "manual"}}).get<std::int64_t>();
  ok("delete_chapter", {{"id", id}});
  expect_error(call("restore_chapter_version", {{"versionId", v}}), "NOT_FOUND",
               fmt::format("未找到: 章节 '{}' 不存在", id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version"), 1);
  EXPECT_EQ(ok("list_chapter_versions", {{"chapterId", id}}).size(), 1u);
}

TEST_F(ChapterCommands, ParallelAppendsGetDistinctPositions) {
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          app.invoke("create_chapter", {{"input", {{"project_id", work_}, {"title", fmt::format("{}-{}", t, i)}}}});
        }
      });
    }
  }
  std::set<std::int64_t> positions;
  for (const auto& ch : ok("list_chapters", {{"projectId", work_}}))
    positions.insert(ch["order_index"].get<std::int64_t>());
  EXPECT_EQ(positions.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*positions.rbegin(), kThreads * kEach - 1);
}

TEST_F(ChapterCommands, TextBeyondTheDatabaseLimitChangesNothing) {
  std::int64_t id = new_chapter(work_, "章", "原文");
  constexpr int kLimit = 1'000'000;
  app.state().db.with_lock([](database::Connection& c) -> Status {
    sqlite3_limit(c.handle(), SQLITE_LIMIT_LENGTH, kLimit);
    return {};
  });
  std::string huge(kLimit + 1, 'x');
  CommandReply saved = call("save_chapter_content", {{"id", id}, {"content", huge}});
  ASSERT_EQ(saved.kind, CommandReplyKind::error);
  EXPECT_EQ(saved.value["code"], "DATABASE_ERROR");
  CommandReply created =
      call("create_chapter", {{"input", {{"project_id", work_}, {"title", "大"}, {"content", huge}}}});
  ASSERT_EQ(created.kind, CommandReplyKind::error);
  ojson kept = chapter(id);
  EXPECT_EQ(kept["content"], "原文");
  EXPECT_EQ(kept["word_count"], 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter"), 1);
}

TEST_F(ChapterCommands, MalformedChapterInputsAreArgumentErrors) {
  const std::vector<ojson> bad = {
      {{"input", {{"title", "缺作品"}}}},
      {{"input", {{"project_id", work_}}}},
      {{"input", {{"project_id", "1"}, {"title", "t"}}}},
      {{"input", {{"project_id", work_}, {"title", "t"}, {"order_index", 1.0}}}},
  };
  for (const ojson& args : bad) {
    EXPECT_EQ(call("create_chapter", args).kind, CommandReplyKind::argument_error) << args.dump();
  }
  EXPECT_EQ(call("get_chapter", {{"id", 3.5}}).kind, CommandReplyKind::argument_error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter"), 0);
}

}  // namespace
}  // namespace quarnelle::testing
