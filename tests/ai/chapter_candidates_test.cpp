// Chapter candidates of product works and their adoption through the
// dispatcher: the checks before any event, the angles, the events and usage
// rows, partial answers, a stop mid-run, and the adoption's one transaction.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;
using namespace std::chrono_literals;

// Gives each test a product work with one chapter that already has text, and drives candidates
// through the dispatcher as a client would. Replies are checked as JSON, while progress events are
// flattened into short lines so that a whole run can be compared at once.
class CandidatesTest : public AiTest {
 protected:
  // The work must be a product, because other kinds are refused. `work` is declared before
  // `chapter`, so its id is ready when the chapter is inserted.
  CandidatesTest() : work(add_work("好物", "product")), chapter(add_chapter(work, "开箱", "旧稿", 0, "讲保温杯")) {}

  CommandReply candidates(ojson request) {
    // A retry sleeps on the manual clock, so a plain `invoke` would wait for time that nobody
    // advances. Capturing by reference is fine because `run_advancing` waits for the result.
    return run_advancing([&] { return app.invoke("ai_generate_chapter_candidates", {{"request", request}}); });
  }
  ojson request(std::uint32_t count) const { return {{"project_id", work}, {"chapter_id", chapter}, {"count", count}}; }
  // One line per event, as "phase current/total title error". Empty fields keep their separators,
  // so a line without an error ends in one space, and one without title and error in two, as in
  // "ended 3/3  ".
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& p : app.events->payloads("ai://chapter-candidates"))
      out.push_back(fmt::format("{} {}/{} {} {}", p["phase"].get<std::string>(), p["current"].get<int>(),
                                p["total"].get<int>(), p["title"].get<std::string>(), p["error"].get<std::string>()));
    return out;
  }

  std::int64_t work;
  std::int64_t chapter;
};

using Lines = std::vector<std::string>;

TEST_F(CandidatesTest, RefusedBeforeAnyEvent) {
  auto novel = add_work("小说");
  auto novel_chapter = add_chapter(novel, "一", "", 0);
  auto other_work = add_work("另一个", "product");
  auto other = add_chapter(other_work, "别处", "", 0);
  struct Case {
    const char* name;
    ojson request;
    std::string message;
  };
  // Some cases break more than one rule on purpose. A count of 4 on a novel must report the count,
  // which fixes the order of the checks.
  const Case cases[] = {
      {"count 1", request(1), "参数无效: 候选份数须为 2–3，收到 1"},
      {"count 4 on a novel: the count first",
       {{"project_id", novel}, {"chapter_id", novel_chapter}, {"count", 4}},
       "参数无效: 候选份数须为 2–3，收到 4"},
      {"novel", {{"project_id", novel}, {"chapter_id", novel_chapter}, {"count", 2}}, "参数无效: 多候选只对带货作品开放"},
      {"missing work", {{"project_id", 9999}, {"chapter_id", chapter}, {"count", 2}}, "未找到: 作品 '9999' 不存在"},
      {"chapter of another work",
       {{"project_id", work}, {"chapter_id", other}, {"count", 2}},
       fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", other, work,
                   other_work)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = candidates(c.request);
    EXPECT_EQ(reply.value["message"], c.message);
  }
  // Checked once after the loop, so it covers all the refusals together.
  EXPECT_EQ(app.events->count("ai://chapter-candidates"), 0u);
  EXPECT_EQ(vendor.request_count(), 0u);
  // A refusal that left this flag set would make the next run fail as already in progress.
  EXPECT_FALSE(app.state().candidates_running.load());
}

// Three candidates take four requests, because the first one is answered with 503 and sent again.
TEST_F(CandidatesTest, EachCandidateTakesItsAngleAndIsRecordedAsUsage) {
  vendor.enqueue(ScriptedAnswer::json(503, openai_error_body("busy")));  // retried once
  vendor.enqueue(chat_answer(" 场景稿 \n"));
  vendor.enqueue(chat_answer("卖点稿"));
  vendor.enqueue(chat_answer("问答稿"));
  auto reply = candidates(request(3));
  ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
  // The content keeps its surrounding blanks, but they are not counted: " 场景稿 \n" has a
  // `word_count` of 3.
  EXPECT_EQ(reply.value.dump(),
            R"({"requested":3,"candidates":[{"index":1,"angle":"场景切入","content":" 场景稿 \n","word_count":3},)"
            R"({"index":2,"angle":"卖点直述","content":"卖点稿","word_count":3},)"
            R"({"index":3,"angle":"问答串讲","content":"问答稿","word_count":3}],"cancelled":false})");
  // `current` is the number of finished candidates, so the second one starts at 1/3 and ends at
  // 2/3. The retried 503 leaves no event of its own.
  EXPECT_EQ(progress(), (Lines{"writing 0/3 场景切入 ", "done 1/3 场景切入 ", "writing 1/3 卖点直述 ",
                               "done 2/3 卖点直述 ", "writing 2/3 问答串讲 ", "done 3/3 问答串讲 ", "ended 3/3  "}));
  auto requests = vendor.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests 0 and 1 both belong to the first candidate, so index 3 is the third candidate's.
  auto body = requests[3].json();
  // Comparing the serialised text also catches a value that went through a narrower float and
  // gained extra digits.
  EXPECT_EQ(body["temperature"].dump(), "0.85");
  EXPECT_EQ(body["max_tokens"], 8192);
  const std::string last = body["messages"].back()["content"];
  EXPECT_NE(last.find("\n\n【候选稿要求】这是同一章的第 3 份候选稿（共 3 份），本份的写法：问答串讲——用观众常问的几个问题"
                      "串起全篇，逐一作答。只改变结构与切入方式，上文全部要求照常遵守，不新增任何事实、参数、功效或数据。"),
            std::string::npos);
  // The instruction of an earlier candidate must not pile up in a later prompt.
  EXPECT_EQ(last.find("第 1 份候选稿"), std::string::npos);
  // Finding the text at position 0 is a prefix test; the rest of the note is left open.
  EXPECT_EQ(text("SELECT group_concat(kind || ':' || note, '|') FROM ai_usage ORDER BY id")
                .find("chapter_candidate:估算；候选 1/3 第 1 次发送"),
            0u);
  // Usage is recorded per send, not per candidate: the failed 503 has a row too, which makes 4.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage WHERE kind = 'chapter_candidate'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage WHERE note LIKE '估算；候选 1/3 第 2 次发送%'"), 1);
  // Generating leaves the chapter alone; its text changes on adoption.
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), "旧稿");
  EXPECT_FALSE(app.state().candidates_running.load());
}

// The position of the failure decides the reply. With no candidate yet the command itself fails;
// with one in hand it succeeds, returns that one and describes the failure under `failed`.
TEST_F(CandidatesTest, FailuresAfterOrBeforeTheFirstCandidate) {
  vendor.enqueue(chat_answer(" \n "));
  auto blank = candidates(request(2));
  EXPECT_EQ(blank.value.dump(), R"({"code":"INTERNAL","message":"第 1 份候选：模型返回空内容"})");
  EXPECT_EQ(progress(), (Lines{"writing 0/2 场景切入 ", "failed 0/2 场景切入 第 1 份候选：模型返回空内容"}));

  // `progress()` reads all recorded events, so those of the first run must go before the second is
  // checked.
  app.events->clear();
  vendor.enqueue(chat_answer("一稿"));
  vendor.enqueue(ScriptedAnswer::json(400, openai_error_body("too long")));
  auto partial = candidates(request(2));
  ASSERT_TRUE(partial.is_ok()) << partial.value.dump();
  EXPECT_EQ(partial.value["candidates"].size(), 1u);
  EXPECT_EQ(partial.value["cancelled"], false);
  EXPECT_EQ(partial.value["failed"]["index"], 2);
  // A prefix test again, because the error text that follows the title is not pinned. The count
  // stays at 1/2 since the second candidate never finished.
  EXPECT_EQ(progress().back().rfind("failed 1/2 卖点直述 ", 0), 0u);
}

TEST_F(CandidatesTest, StopDuringTheSecondRequestAndOneRunAtATime) {
  vendor.enqueue(chat_answer("一稿"));
  // Holding this answer keeps the second request in flight, which gives the test a fixed point at
  // which to cancel.
  vendor.enqueue(chat_answer("二稿").hold_before_head());
  // `candidates` blocks its caller until the run ends, so it needs a thread of its own while this
  // one sends the other commands.
  auto running = std::async(std::launch::async, [&] { return candidates(request(3)); });
  while (vendor.request_count() < 2) std::this_thread::sleep_for(1ms);
  // A count of 9 is invalid as well, yet the reply names the running job: that check comes before
  // the count check.
  auto second = app.invoke("ai_generate_chapter_candidates", {{"request", request(9)}});
  EXPECT_EQ(second.value["message"], "参数无效: 已有多候选生成在进行中，请等它结束或先停止");
  EXPECT_TRUE(app.invoke("cancel_chapter_candidates").value.is_null());
  // Released after the cancel, so the second answer reaches a run that has already been stopped.
  vendor.release_holds();
  auto reply = running.get();
  ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
  EXPECT_EQ(reply.value["cancelled"], true);
  // The finished first candidate is kept and the second one's text is dropped.
  EXPECT_EQ(reply.value["candidates"].size(), 1u);
  EXPECT_FALSE(reply.value.contains("failed"));
  EXPECT_EQ(progress().back(), "cancelled 1/3  ");
  // The request that was under way at the cancel is recorded as usage too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage WHERE kind = 'chapter_candidate'"), 2);

  // The cancel left behind does not stop the next run.
  app.events->clear();
  vendor.enqueue(chat_answer("甲"));
  vendor.enqueue(chat_answer("乙"));
  EXPECT_EQ(candidates(request(2)).value["candidates"].size(), 2u);
}

// Follows adoption from a normal replacement, through a chapter with nothing to keep, to refusals
// that must leave no trace.
TEST_F(CandidatesTest, AdoptionKeepsTheOldTextAsAVersionInOneTransaction) {
  auto adopt = [&](std::int64_t project_id, std::int64_t chapter_id, std::string content) {
    return app.invoke("adopt_chapter_candidate",
                      {{"projectId", project_id}, {"chapterId", chapter_id}, {"content", std::move(content)}});
  };
  auto reply = adopt(work, chapter, "新 稿\n");
  ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
  // Blanks are not counted, so "新 稿\n" gives 2, while the text itself is stored with its space and
  // newline.
  EXPECT_EQ(reply.value["word_count"], 2);
  EXPECT_EQ(text("SELECT source || ':' || title || ':' || content FROM chapter_version"), "ai_candidate:开箱:旧稿");
  EXPECT_EQ(reply.value["version_id"], count("SELECT MAX(id) FROM chapter_version"));
  EXPECT_EQ(text(fmt::format("SELECT content || ':' || word_count FROM chapter WHERE id = {}", chapter)), "新 稿\n:2");

  auto empty = add_chapter(work, "空", " ", 1);
  // A chapter holding just a space has nothing worth keeping, so no version is written and
  // `version_id` is null.
  EXPECT_EQ(adopt(work, empty, "稿").value.dump(), R"({"word_count":1,"version_id":null})");

  // Taken before the refusals, so the comparison at the end covers the two rejected inputs as well
  // as the forced failure.
  const auto versions = count("SELECT COUNT(*) FROM chapter_version");
  auto other = add_chapter(add_work("别的"), "别", "别稿", 0);
  EXPECT_EQ(adopt(work, other, "稿").value["code"], "INVALID_INPUT");
  EXPECT_EQ(adopt(work, chapter, " \n").value["message"], "参数无效: 候选正文为空，不能采纳");

  // A failure forced after the version was written leaves both as they were.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF content ON chapter BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto refused = adopt(work, chapter, "不该留下");
  // The trigger aborts the content update itself, so the version row inserted earlier must be
  // rolled back with it.
  EXPECT_EQ(refused.value["code"], "DATABASE_ERROR");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version"), versions);
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), "新 稿\n");
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", other)), "别稿");
}

}  // namespace
