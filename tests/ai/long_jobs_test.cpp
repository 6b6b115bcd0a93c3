// Whole-book generation and summaries of all chapters through their commands:
// the exact event sequences of success, skipped failures, a stop mid-run and
// a second start, the requests sent per chapter and what is stored.
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/book_gen_progress.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;
using namespace std::chrono_literals;

// "phase current/total title error", compact enough for a table of events.
std::string line(const ojson& p) {
  // Empty fields keep their separators: "done 1/2 一 " ends in one blank, and an event with neither
  // title nor error ends in two. The expected lines below depend on this.
  return fmt::format("{} {}/{} {} {}", p["phase"].get<std::string>(), p["current"].get<std::uint64_t>(),
                     p["total"].get<std::uint64_t>(), p["title"].get<std::string>(), p["error"].get<std::string>());
}

// Starts the long jobs through their commands and collects what they report. A command returns as
// soon as the job is started, so every result is read from the events, the stored chapters or the
// recorded requests after wait_closed().
class LongJobsTest : public AiTest {
 protected:
  LongJobsTest() : work(add_work("书")) {}

  // Waits for the job's closing event and for its running flag, advancing the
  // manual clock through back-off waits.
  std::vector<std::string> wait_closed(std::string_view event, const std::atomic<bool>& running) {
    // "writing", "done" and "chapter_failed" concern one chapter; only these three phases end a
    // job. The recorded events are read from the start each time, so a test that runs a second job
    // clears them first, or the lines of both runs would be returned.
    auto closed = [&] {
      for (const auto& p : app.events->payloads(event)) {
        const auto phase = p["phase"].get<std::string>();
        if (phase == "failed" || phase == "cancelled" || phase == "ended") return true;
      }
      return false;
    };
    // Both conditions are needed: until the running flag has dropped, the next start could be
    // refused as already in progress.
    while (!closed() || running.load()) {
      // The clock is moved only while something sleeps on it, so a back-off wait ends without the
      // test taking that long. The short real sleep keeps the loop from spinning.
      if (clock->sleepers() > 0) clock->advance(5s);
      std::this_thread::sleep_for(2ms);
    }
    std::vector<std::string> lines;
    for (const auto& p : app.events->payloads(event)) lines.push_back(line(p));
    return lines;
  }
  // The reply is null even for a run that later fails; the failure shows in the events.
  std::vector<std::string> run_book(bool skip_failed, bool auto_revise = false) {
    auto reply = app.invoke("generate_all_chapters",
                            {{"projectId", work}, {"skipFailed", skip_failed}, {"autoRevise", auto_revise}});
    EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    return wait_closed(kBookGenEvent, app.state().book_gen_running);
  }
  std::vector<std::string> run_summaries() {
    auto reply = app.invoke("summarize_all_chapters", {{"projectId", work}});
    EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
    return wait_closed(kSummaryGenEvent, app.state().summary_gen_running);
  }
  // The value comes back as text, so a word count is compared with "5" and not 5.
  std::string chapter_field(std::int64_t id, std::string_view column) const {
    return text(fmt::format("SELECT {} FROM chapter WHERE id = {}", column, id));
  }
  // A body without "stream" counts as not streamed. Attempts that the vendor refused are counted
  // too.
  std::size_t streamed_requests() const {
    std::size_t n = 0;
    for (const auto& r : vendor.requests())
      if (r.json().value("stream", false)) ++n;
    return n;
  }

  std::int64_t work;
};

using Lines = std::vector<std::string>;

// The whole error text, including the vendor's body, is expected in the event.
const std::string kDenied =
    R"(请求被拒绝（HTTP 401）: {"error":{"message":"denied","type":"invalid_request_error","code":null}})";
const std::string kBusy =
    R"(供应商服务端错误（HTTP 503）: {"error":{"message":"busy","type":"invalid_request_error","code":null}})";

TEST_F(LongJobsTest, BookGenerationWritesOutlinedEmptyChaptersWithSummaries) {
  // Only chapters with an outline and no text are written. This one has text and 无纲 has a blank
  // outline, so both are passed over; the " \n" of 二 counts as empty, which makes the total 2.
  add_chapter(work, "有正文", "已经写好", 0, "纲");
  auto first = add_chapter(work, "一", "", 1, "开端");
  add_chapter(work, "无纲", "", 2, "  ");
  auto second = add_chapter(work, "二", " \n", 3, "转折");
  // The retry leaves no trace in the events. It shows only in the number of requests.
  vendor.enqueue(ScriptedAnswer::json(503, openai_error_body("busy")));  // retried
  vendor.enqueue(stream_answer({"第一", "章正文"}));
  vendor.enqueue(chat_answer("  一句摘要 \n"));
  vendor.enqueue(stream_answer({"第二章正文"}));
  vendor.enqueue(chat_answer(" "));  // a blank summary is only a warning

  // The second number is the chapters to write, not all chapters of the work.
  EXPECT_EQ(run_book(false), (Lines{"writing 0/2 一 ", "done 1/2 一 ", "writing 1/2 二 ", "done 2/2 二 ",
                                    "ended 2/2  "}));
  EXPECT_EQ(chapter_field(first, "content"), "第一章正文");
  EXPECT_EQ(chapter_field(first, "word_count"), "5");
  EXPECT_EQ(chapter_field(first, "summary"), "一句摘要");
  EXPECT_EQ(chapter_field(second, "content"), "第二章正文");
  EXPECT_EQ(chapter_field(second, "summary"), "");
  // Two streams and two summaries, plus the attempt answered with 503; that attempt was streamed
  // as well, hence 3 streamed requests.
  EXPECT_EQ(vendor.request_count(), 5u);
  EXPECT_EQ(streamed_requests(), 3u);
  auto requests = vendor.requests();
  // Index 0 is the refused attempt, 1 its retry and 2 the summary of the first chapter.
  auto stream_body = requests[1].json();
  EXPECT_EQ(stream_body["temperature"].dump(), "0.85");
  EXPECT_EQ(stream_body["max_tokens"], 8192);
  auto summary_body = requests[2].json();
  EXPECT_EQ(summary_body["temperature"].dump(), "0.3");
  // The summary made during book generation sets no token limit, while the separate summary job
  // sends 200.
  EXPECT_FALSE(summary_body.contains("max_tokens"));

  // A second run finds nothing left to write and still closes.
  app.events->clear();
  EXPECT_EQ(run_book(false), (Lines{"failed 0/0  参数无效: 没有待生成的章节（需「有章纲、正文为空」；可先用 AI "
                                    "生成大纲建立带章纲的章节）"}));
  EXPECT_EQ(vendor.request_count(), 5u);
}

TEST_F(LongJobsTest, BookGenerationFailuresSkippedOrFatal) {
  struct Case {
    const char* name;
    bool skip_failed;
    Lines events;
    const char* third_content;
  };
  // "writing" shows how many chapters were tried before this one, whereas "done" and
  // "chapter_failed" show how many succeeded. With 甲 and 乙 failed, 丙 starts at 2/3 and finishes at
  // 1/3. Without skipping, the first failure ends the job and nothing more is written.
  const Case cases[] = {
      {"skipped", true,
       {"writing 0/3 甲 ", "chapter_failed 0/3 甲 " + kDenied, "writing 1/3 乙 ", "chapter_failed 0/3 乙 模型返回空内容",
        "writing 2/3 丙 ", "done 1/3 丙 ", "ended 1/3  2 章失败"},
       "丙文"},
      {"fatal", false, {"writing 0/3 甲 ", "failed 0/3 甲 " + kDenied}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Chapters, events and requests are cleared, because both cases run in the same fixture.
    exec("DELETE FROM chapter");
    app.events->clear();
    vendor.clear_requests();
    add_chapter(work, "甲", "", 0, "纲");
    add_chapter(work, "乙", "", 1, "纲");
    auto third = add_chapter(work, "丙", "", 2, "纲");
    vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("denied")));  // not retried
    // The fatal case uses only the 401, so queuing more would leave answers behind.
    if (c.skip_failed) {
      // A stream of nothing but white space counts as an empty answer and fails the chapter.
      vendor.enqueue(stream_answer({" ", "\n"}));
      vendor.enqueue(stream_answer({"丙文"}));
      vendor.enqueue(chat_answer("摘要"));
    }
    EXPECT_EQ(run_book(c.skip_failed), c.events);
    EXPECT_EQ(chapter_field(third, "content"), c.third_content);
    // Four is the 401, the blank stream, the text of 丙 and its summary. A failed chapter asks for
    // no summary.
    EXPECT_EQ(vendor.request_count(), c.skip_failed ? 4u : 1u);
  }
}

TEST_F(LongJobsTest, BookGenerationStopsAtTheNextPieceAndRefusesASecondStart) {
  auto first = add_chapter(work, "一", "", 0, "纲");
  add_chapter(work, "二", "", 1, "纲");
  // The stream is cut after its first chunk: the rest is added behind the hold and is not sent
  // until release_holds(). That keeps the job running while the second start and the cancel are
  // tried.
  auto chunks = openai_stream_chunks({"前半", "后半"});
  auto held = ScriptedAnswer::stream({chunks[0]});
  held.hold();
  for (std::size_t i = 1; i < chunks.size(); ++i) held.chunk(chunks[i]);
  vendor.enqueue(held);

  ASSERT_TRUE(app.invoke("generate_all_chapters", {{"projectId", work}, {"skipFailed", true}, {"autoRevise", false}})
                  .is_ok());
  // The stream is under way (its first piece may have arrived) when the stop comes.
  while (vendor.request_count() == 0) std::this_thread::sleep_for(1ms);
  auto second = app.invoke("generate_all_chapters", {{"projectId", work}, {"skipFailed", true}, {"autoRevise", false}});
  EXPECT_EQ(second.value["code"], "INVALID_INPUT");
  EXPECT_EQ(second.value["message"], "参数无效: 已有全本生成在进行中");
  // The cancel has to come before the release, or the chapter could finish first.
  EXPECT_TRUE(app.invoke("cancel_generate_all_chapters").is_ok());
  vendor.release_holds();
  // Although failures are to be skipped, a cancel ends the job and is not counted as a failed
  // chapter.
  EXPECT_EQ(wait_closed(kBookGenEvent, app.state().book_gen_running), (Lines{"writing 0/2 一 ", "cancelled 0/2  "}));
  // The half already received is thrown away, so the chapter stays empty and can be picked up by
  // the next run.
  EXPECT_EQ(chapter_field(first, "content"), "");
  EXPECT_EQ(vendor.request_count(), 1u);

  // The cancel left set is cleared by the next start.
  app.events->clear();
  vendor.enqueue(stream_answer({"一文"}));
  vendor.enqueue(chat_answer("摘"));
  vendor.enqueue(stream_answer({"二文"}));
  vendor.enqueue(chat_answer("摘"));
  // The final line is enough to show that the old cancel did not stop this run.
  EXPECT_EQ(run_book(true).back(), "ended 2/2  ");
}

TEST_F(LongJobsTest, BookGenerationWithoutProviderClosesWithTheReason) {
  add_chapter(work, "一", "", 0, "纲");
  exec("DELETE FROM api_provider");
  // The missing provider is noticed before any chapter is begun, so there is no "writing" event
  // and the total is 0.
  auto lines = run_book(true);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests the prefix only; the reason after it is free to vary.
  EXPECT_EQ(lines[0].rfind("failed 0/0  ", 0), 0u) << lines[0];
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST_F(LongJobsTest, SummariesOfChaptersWithTextAndNoSummary) {
  // The last two arguments are the outline and the summary. Four chapters qualify: 已有 has a
  // summary and 空 has no text, while the " \n" of 乙 counts as no summary. An outline is not needed
  // here.
  auto a = add_chapter(work, "甲", "甲文", 0, "", "");
  add_chapter(work, "已有", "文", 1, "", "旧摘要");
  add_chapter(work, "空", " ", 2);
  auto b = add_chapter(work, "乙", "乙文", 3, "", " \n");
  auto c = add_chapter(work, "丙", "丙文", 4);
  auto d = add_chapter(work, "丁", "丁文", 5);
  vendor.enqueue(chat_answer(" 甲摘要 "));
  // Unlike book generation, this job moves on after a failed chapter without being told to, and
  // the 503 uses up the chapter's only request.
  vendor.enqueue(ScriptedAnswer::json(503, openai_error_body("busy")));  // not retried here
  vendor.enqueue(chat_answer("  "));
  vendor.enqueue(chat_answer("丁摘要"));

  // The counting matches book generation: 丁 starts at 3/4 as the fourth chapter and finishes at
  // 2/4 as the second success.
  EXPECT_EQ(run_summaries(), (Lines{"writing 0/4 甲 ", "done 1/4 甲 ", "writing 1/4 乙 ", "chapter_failed 1/4 乙 " + kBusy,
                                    "writing 2/4 丙 ", "chapter_failed 1/4 丙 模型返回空摘要", "writing 3/4 丁 ",
                                    "done 2/4 丁 ", "ended 2/4  2 章失败"}));
  EXPECT_EQ(chapter_field(a, "summary"), "甲摘要");
  // A failed chapter keeps the summary it had, blank as it is, so a later run would select it
  // again.
  EXPECT_EQ(chapter_field(b, "summary"), " \n");
  EXPECT_EQ(chapter_field(c, "summary"), "");
  EXPECT_EQ(chapter_field(d, "summary"), "丁摘要");
  EXPECT_EQ(vendor.request_count(), 4u);
  auto body = vendor.requests()[0].json();
  EXPECT_EQ(body["temperature"].dump(), "0.3");
  EXPECT_EQ(body["max_tokens"], 200);

  app.events->clear();
  exec("UPDATE chapter SET summary = '有'");
  // With nothing to do this job closes with "ended" and a reason, where book generation closes
  // with "failed".
  EXPECT_EQ(run_summaries(), (Lines{"ended 0/0  参数无效: 没有需要补摘要的章节（章节都已有摘要，或正文为空）"}));
}

TEST_F(LongJobsTest, SummariesStopBeforeTheNextChapterAndRefuseASecondStart) {
  auto a = add_chapter(work, "甲", "甲文", 0);
  add_chapter(work, "乙", "乙文", 1);
  auto held = chat_answer("甲摘要");
  // The whole answer is held back, so the job stays inside its first chapter until the release.
  held.hold_before_head();
  vendor.enqueue(held);
  ASSERT_TRUE(app.invoke("summarize_all_chapters", {{"projectId", work}}).is_ok());
  // Waits for the first event, "writing", so that the job is under way when the second start is
  // tried.
  ASSERT_TRUE(app.events->wait_for(kSummaryGenEvent, 1));
  auto second = app.invoke("summarize_all_chapters", {{"projectId", work}});
  EXPECT_EQ(second.value["message"], "参数无效: 已有批量摘要在进行中");
  // Whole-book generation has a flag of its own.
  EXPECT_TRUE(app.invoke("cancel_generate_all_chapters").is_ok());
  EXPECT_TRUE(app.invoke("cancel_summarize_all_chapters").is_ok());
  vendor.release_holds();
  // The request in flight is allowed to finish and its summary is stored; the stop takes effect
  // before 乙. Book generation, by contrast, drops the chapter it is working on.
  EXPECT_EQ(wait_closed(kSummaryGenEvent, app.state().summary_gen_running),
            (Lines{"writing 0/2 甲 ", "done 1/2 甲 ", "cancelled 1/2  "}));
  EXPECT_EQ(chapter_field(a, "summary"), "甲摘要");
}

}  // namespace
