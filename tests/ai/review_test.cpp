// Reading chapters against the story bible: the consistency check, the
// chapter review, the stored summary and the revision of a chapter.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/chapter_revision.h"
#include "services/ai/chapter_summary.h"
#include "services/ai/consistency.h"
#include "shared/command_error.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class ReviewTest : public AiTest {
 protected:
  ReviewTest() : work(add_work("书")), chapter(add_chapter(work, "第一章", "林夜拔剑。", 0)) {}
  std::int64_t work;
  std::int64_t chapter;
};

TEST_F(ReviewTest, ConsistencyAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string items;  // the reply, or the start of the error
    bool fails = false;
  };
  const Case cases[] = {
      {"empty", {"[]"}, "[]"},
      {"fenced, unknown key, missing suggestion",
       {"```json\n[{\"setting\":\"林夜\",\"issue\":\"瞳色\",\"age\":3}]\n```"},
       R"([{"setting":"林夜","category":"","location":"","issue":"瞳色","suggestion":""}])"},
      {"a number, repaired", {R"([{"location":2}])", R"([{"location":"第2段"}])"},
       R"([{"setting":"","category":"","location":"第2段","issue":"","suggestion":""}])"},
      {"unreadable twice", {R"([{"location":2}])", "[" + repeat("错", 300)}, "一致性检查解析失败（已修复重试）: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor.clear_requests();
    for (const auto& answer : c.answers) vendor.enqueue(chat_answer(answer));
    auto items = run_advancing([&] { return check_consistency(app.state(), *clock, {.project_id = work, .chapter_id = chapter}); });
    EXPECT_EQ(vendor.request_count(), c.answers.size());
    if (c.fails) {
      ASSERT_FALSE(items);
      EXPECT_TRUE(items.error().text.starts_with(c.items)) << items.error().text;
      EXPECT_TRUE(items.error().text.ends_with("；模型原文: [" + repeat("错", 199) + "…")) << items.error().text;
      EXPECT_EQ(vendor.requests()[1].json()["temperature"].dump(), "0.2");
      continue;
    }
    ASSERT_TRUE(items) << items.error().text;
    EXPECT_EQ(nlohmann::ordered_json(*items).dump(), c.items);
  }
  auto first = vendor.requests()[0].json();
  EXPECT_EQ(first["temperature"].dump(), "0.2");
  EXPECT_EQ(first["messages"][1]["content"], "【作品】《书》\n\n【待检正文】\n林夜拔剑。");
}

TEST_F(ReviewTest, ReviewWithAndWithoutContext) {
  vendor.enqueue(chat_answer(R"([{"level":"其他","location":"开头","issue":"i","suggestion":"s"}])"));
  auto items = run_advancing([&] { return review_chapter(app.state(), *clock, {.project_id = 4242, .chapter_id = chapter}); });
  ASSERT_TRUE(items) << items.error().text;
  EXPECT_EQ(nlohmann::ordered_json(*items).dump(), R"([{"level":"其他","location":"开头","issue":"i","suggestion":"s"}])");
  EXPECT_EQ(last_messages()[1].content, "【待审校正文】\n林夜拔剑。");
  EXPECT_EQ(vendor.last_request().json()["temperature"].dump(), "0.3");
}

TEST_F(ReviewTest, BlankOrMissingChaptersBeforeAnyProvider) {
  exec("DELETE FROM api_provider");
  auto blank = add_chapter(work, "空", " \n\t", 1);
  struct Case {
    std::function<Status()> call;
    const char* message;
  };
  auto status = [](auto result) -> Status {
    if (!result) return fail(result.error());
    return {};
  };
  const Case cases[] = {
      {[&] { return status(check_consistency(app.state(), *clock, {.project_id = work, .chapter_id = blank})); },
       "参数无效: 本章还没有正文，无法做一致性检查"},
      {[&] { return status(review_chapter(app.state(), *clock, {.project_id = work, .chapter_id = blank})); },
       "参数无效: 本章还没有正文，无法审校"},
      {[&] { return status(summarize_chapter(app.state(), blank, std::nullopt)); }, "参数无效: 本章还没有正文，无法生成摘要"},
      {[&] {
         return status(revise_chapter(app.state(), *clock, {.project_id = work, .chapter_id = blank}));
       },
       "参数无效: 本章还没有正文，无法修复"},
      {[&] { return status(review_chapter(app.state(), *clock, {.project_id = work, .chapter_id = 999})); },
       "未找到: 章节 '999' 不存在"},
      {[&] { return status(summarize_chapter(app.state(), chapter, std::nullopt)); },
       "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用"},
  };
  for (const auto& c : cases) {
    auto outcome = c.call();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(display_app_error(outcome.error()), c.message);
  }
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST_F(ReviewTest, SummaryIsCutTrimmedAndStored) {
  struct Case {
    std::string content;
    std::string sent;
  };
  const Case cases[] = {
      {repeat("字", 4000), repeat("字", 4000)},
      {repeat("字", 4001), repeat("字", 2666) + "\n……（中间略）……\n" + repeat("字", 1334)},
  };
  for (const auto& c : cases) {
    exec(fmt::format("UPDATE chapter SET content = '{}' WHERE id = {}", c.content, chapter));
    vendor.enqueue(chat_answer("\n\n林夜归镇，断剑现异象。\n"));
    auto summary = summarize_chapter(app.state(), chapter, provider);
    ASSERT_TRUE(summary) << summary.error().text;
    EXPECT_EQ(*summary, "林夜归镇，断剑现异象。");
    EXPECT_EQ(last_messages()[1].content, "章节标题：第一章\n正文：\n" + c.sent);
    EXPECT_EQ(text(fmt::format("SELECT summary FROM chapter WHERE id = {}", chapter)), "林夜归镇，断剑现异象。");
  }
  auto body = vendor.last_request().json();
  EXPECT_EQ(body["temperature"].dump(), "0.3");
  EXPECT_EQ(body["max_tokens"], 200);
  // A deleted chapter keeps nothing and no error is raised.
  exec(fmt::format("UPDATE chapter SET deleted_at = datetime('now') WHERE id = {}", chapter));
  EXPECT_TRUE(update_chapter_summary(app.state(), chapter, "新"));
  exec(fmt::format("UPDATE chapter SET deleted_at = NULL WHERE id = {}", chapter));
  EXPECT_EQ(text(fmt::format("SELECT summary FROM chapter WHERE id = {}", chapter)), "林夜归镇，断剑现异象。");
}

TEST(ReviseMessages, ProblemListAndHeading) {
  struct Case {
    std::string title;
    std::vector<ConflictItem> conflicts;
    std::string user;
  };
  const Case cases[] = {
      {" 第一章 ",
       {{.setting = "林夜", .issue = "瞳色写成蓝色", .suggestion = "改为金瞳"}},
       "上下文\n\n【本章正文】《第一章》\n正文\n\n【待修正的问题】\n1. [林夜] 瞳色写成蓝色（建议：改为金瞳）"},
      {" ", {{.category = "角色", .issue = " 断了 "}, {}},
       "上下文\n\n【本章正文】\n正文\n\n【待修正的问题】\n1. 断了\n2."},
  };
  for (const auto& c : cases) {
    auto messages = build_revise_messages(" 上下文 ", c.title, " 正文 ", c.conflicts);
    EXPECT_EQ(messages[1].content, c.user);
  }
  EXPECT_EQ(build_revise_messages("", "", "x", {{.issue = "i"}})[1].content, "【本章正文】\nx\n\n【待修正的问题】\n1. i");
}

TEST_F(ReviewTest, RevisionSnapshotsAndAnswers) {
  const std::vector<ConflictItem> conflicts{{.setting = "林夜", .issue = "瞳色"}};
  auto refused = revise_chapter(app.state(), *clock, {.project_id = work, .chapter_id = chapter});
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()), "参数无效: 没有需要修复的问题");

  vendor.enqueue(chat_answer("\n\n修订后的正文。"));
  auto revised = run_advancing(
      [&] { return revise_chapter(app.state(), *clock, {.project_id = work, .chapter_id = chapter, .conflicts = conflicts}); });
  ASSERT_TRUE(revised) << revised.error().text;
  EXPECT_EQ(*revised, "\n\n修订后的正文。");  // untrimmed
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), "林夜拔剑。");
  EXPECT_EQ(text("SELECT source || ':' || content FROM chapter_version"), "ai_revise:林夜拔剑。");
  auto body = vendor.last_request().json();
  EXPECT_EQ(body["temperature"].dump(), "0.4");
  EXPECT_EQ(body["max_tokens"], 8192);

  // A blank answer is refused; the snapshot is made all the same.
  vendor.enqueue(chat_answer(" \n "));
  auto blank = run_advancing(
      [&] { return revise_chapter(app.state(), *clock, {.project_id = work, .chapter_id = chapter, .conflicts = conflicts}); });
  ASSERT_FALSE(blank);
  EXPECT_EQ(display_app_error(blank.error()), "修复返回空内容，请重试");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version WHERE source = 'ai_revise'"), 2);
}

}  // namespace
