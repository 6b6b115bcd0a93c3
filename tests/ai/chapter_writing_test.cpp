// Streamed chapter writing: the snapshot, the events, retries only before the
// first text, the revision pass and the product facts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "brenlow/retry/circuit_breaker.h"
#include "services/ai/chapter_writing.h"
#include "shared/command_error.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

// Calls the writing service directly rather than through the dispatcher, so tests see its `Result`
// as well as the events it emits. The two are compared because some failures appear in both and
// others in the `Result` alone.
class ChapterWritingTest : public AiTest {
 protected:
  // Revision is off by default, so a test that cares about streaming needs to script just the
  // stream. Passing `nullopt` leaves the choice to the service, which then checks novels for
  // conflicts.
  Result<std::string> write(std::int64_t project_id, std::int64_t chapter_id, std::optional<bool> auto_revise = false) {
    return run_advancing([&] {
      return generate_chapter(*app.handle(), app.state(),
                              {.project_id = project_id, .chapter_id = chapter_id, .auto_revise = auto_revise});
    });
  }
  std::vector<std::string> stream_events() const {
    std::vector<std::string> out;
    // Events are compared as serialised text, so the order of their keys matters too.
    for (const auto& p : app.events->payloads(kChapterStreamEvent)) out.push_back(p.dump());
    return out;
  }
};

TEST_F(ChapterWritingTest, SnapshotThenStreamedDeltasAndDone) {
  auto work = add_work("书");
  auto chapter = add_chapter(work, "第一章", "旧正文", 0);
  // The empty piece must not become an event: three pieces give two deltas and one `done`.
  vendor.enqueue(stream_answer({"新", "", "正文"}));
  auto written = write(work, chapter);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(*written, "新正文");
  EXPECT_EQ(stream_events(), (std::vector<std::string>{R"({"kind":"delta","text":"新"})", R"({"kind":"delta","text":"正文"})",
                                                       R"({"kind":"done","text":"新正文"})"}));
  // The text present before the run is kept as a version, under the chapter's title at that time.
  EXPECT_EQ(text("SELECT source || ':' || title || ':' || content FROM chapter_version"), "ai_chapter:第一章:旧正文");
  // The service returns the new text without storing it, so the chapter row still holds the old
  // one.
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), "旧正文");
  auto body = vendor.last_request().json();
  EXPECT_EQ(body["temperature"].dump(), "0.85");
  EXPECT_EQ(body["max_tokens"], 8192);
  EXPECT_EQ(body["stream"], true);
  // Index 0 is the system message and index 1 the user message.
  EXPECT_NE(last_messages()[1].content.find("【写作任务】请写出本章《第一章》的完整正文。"), std::string::npos);
}

// Neither a blank chapter nor an unknown id stops the writing; they change what is saved and what
// the prompt says.
TEST_F(ChapterWritingTest, BlankOrMissingChapterStillWrites) {
  auto work = add_work("书");
  auto blank = add_chapter(work, "空章", "  ", 0, "章纲在此");
  vendor.enqueue(stream_answer({"a"}));
  ASSERT_TRUE(write(work, blank));
  // Two spaces count as empty, so there is nothing to snapshot.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version"), 0);
  vendor.enqueue(stream_answer({"b"}));
  ASSERT_TRUE(write(work, 9999));
  auto user = last_messages()[1].content;
  // An unknown chapter has no title, so the task line leaves out the 《…》 part.
  EXPECT_NE(user.find("【写作任务】请写出本章的完整正文。"), std::string::npos);
  // Guards against the outline of the chapter written just before leaking into this prompt.
  EXPECT_EQ(user.find("【本章章纲】章纲在此"), std::string::npos);
}

// Once a delta has been sent the reader has seen text, and a retry would stream the opening a
// second time. The cases place the failure before the first delta, after it, and in a client
// error.
TEST_F(ChapterWritingTest, RetriesOnlyBeforeTheFirstText) {
  auto work = add_work("书");
  auto chapter = add_chapter(work, "一", "", 0);
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    std::size_t requests;
    std::vector<std::string> events;
  };
  std::vector<Case> cases;
  cases.push_back({"a timeout-like failure before text is retried",
                   {ScriptedAnswer::json(503, openai_error_body("busy")), stream_answer({"好"})},
                   2,
                   {R"({"kind":"delta","text":"好"})", R"({"kind":"done","text":"好"})"}});
  // Keeps just the first chunk and then drops the connection, so the stream breaks after "半" has
  // been delivered.
  auto broken = ScriptedAnswer::stream({openai_stream_chunks({"半"}, std::nullopt, false)[0]});
  broken.cut_off();
  cases.push_back({"a failure after the first delta is reported at once", {broken}, 1, {R"({"kind":"delta","text":"半"})"}});
  cases.push_back({"a client error is not retried", {ScriptedAnswer::json(400, openai_error_body("bad"))}, 1, {}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.events->clear();
    vendor.clear_requests();
    // Failures add up across cases, so the breaker is closed before each one to keep an earlier
    // case from affecting the next.
    brenlow::circuit_record_success();
    for (auto& answer : c.answers) vendor.enqueue(std::move(answer));
    auto text = write(work, chapter);
    EXPECT_EQ(vendor.request_count(), c.requests);
    auto events = stream_events();
    // A successful case lists its events in full. A failed one lists just the deltas, and the
    // error event is checked separately below.
    if (text) {
      EXPECT_EQ(events, c.events);
      continue;
    }
    // The deltas sent before the failure plus one error event: 1 + 1 for the broken stream, 0 + 1
    // for the client error.
    ASSERT_EQ(events.size(), c.events.size() + 1);
    EXPECT_EQ(app.events->payloads(kChapterStreamEvent).back()["kind"], "error");
    EXPECT_EQ(app.events->payloads(kChapterStreamEvent).back()["text"], display_app_error(text.error()));
  }
  // The breaker was last reset just before the 400 case, so this zero speaks for that case alone.
  EXPECT_EQ(brenlow::global_circuit_breaker().consecutive_failures(), 0u);  // the client error is not counted
}

// Both calls fail, but just the open circuit is announced on the stream. A missing provider is
// reported through the returned error, with no event.
TEST_F(ChapterWritingTest, OpenCircuitIsAnErrorEventAndProviderErrorsAreNot) {
  auto work = add_work("书");
  // Five failures in a row are enough to open the circuit.
  for (int i = 0; i < 5; ++i) brenlow::circuit_record_failure();
  auto fused = write(work, 1);
  ASSERT_FALSE(fused);
  EXPECT_EQ(stream_events(),
            std::vector<std::string>{R"({"kind":"error","text":"AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试"})"});
  // Closed again so that the next failure can come from the missing provider and not from the
  // breaker.
  brenlow::circuit_record_success();
  app.events->clear();
  exec("DELETE FROM api_provider");
  auto unconfigured = write(work, 1);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(to_command_error(unconfigured.error()).code, "PROVIDER_NOT_CONFIGURED");
  EXPECT_TRUE(stream_events().empty());
}

// After the stream, a novel may take two more requests: a check that lists conflicts as a JSON
// array, then a rewrite if the list is not empty. Trouble in either step falls back to the draft
// instead of failing the call.
TEST_F(ChapterWritingTest, RevisionPassForNovelsOnly) {
  auto novel = add_work("书");
  auto chapter = add_chapter(novel, "一", "", 0);
  struct Case {
    const char* name;
    std::int64_t work;
    std::optional<bool> auto_revise;
    std::vector<ScriptedAnswer> answers;  // after the stream
    std::string final_text;
  };
  std::vector<Case> cases;
  cases.push_back({"no conflict", novel, std::nullopt, {}, "初稿"});
  // An empty list means no conflict, so the check is the last request.
  cases.back().answers.push_back(chat_answer("[]"));
  cases.push_back({"conflicts revised", novel, true, {}, "修订稿"});
  cases.back().answers.push_back(chat_answer(R"([{"setting":"林夜","issue":"瞳色"}])"));
  cases.back().answers.push_back(chat_answer("修订稿"));
  cases.push_back({"blank revision keeps the draft", novel, std::nullopt, {}, "初稿"});
  cases.back().answers.push_back(chat_answer(R"([{"issue":"x"}])"));
  // The rewrite is requested but comes back blank, so the draft stays although a conflict was
  // found.
  cases.back().answers.push_back(chat_answer("  "));
  cases.push_back({"check fails", novel, std::nullopt, {}, "初稿"});
  // The failed check is not passed on to the caller: the result is still a success with the draft.
  cases.back().answers.push_back(ScriptedAnswer::json(401, openai_error_body("no")));
  cases.push_back({"auto_revise false", novel, false, {}, "初稿"});
  cases.push_back({"course works never revise", add_work("课", "course"), std::nullopt, {}, "初稿"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor.clear_requests();
    app.events->clear();
    vendor.enqueue(stream_answer({"初稿"}));
    // One for the stream plus the scripted answers: 1 + 2 = 3 when conflicts are revised, 1 when
    // revision is off. An exact match shows that no step was skipped or added.
    const std::size_t requests = 1 + c.answers.size();
    for (auto& answer : c.answers) vendor.enqueue(std::move(answer));
    auto text = write(c.work, chapter, c.auto_revise);
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, c.final_text);
    EXPECT_EQ(vendor.request_count(), requests);
    // `done` must carry the final text, so after a revision it differs from the streamed draft.
    EXPECT_EQ(app.events->payloads(kChapterStreamEvent).back().dump(),
              nlohmann::ordered_json({{"kind", "done"}, {"text", c.final_text}}).dump());
  }
}

TEST_F(ChapterWritingTest, ProductFactsComeBeforeTheWritingStyle) {
  exec("INSERT INTO product (name, tone) VALUES ('口红', '亲切')");
  auto work = add_work("带货", "product");
  // `MAX(id)` picks the product inserted just above, whose id `exec` does not return.
  exec(fmt::format("UPDATE project SET product_id = (SELECT MAX(id) FROM product), style_prompt = '俏皮' WHERE id = {}",
                   work));
  // Builds the prompt without sending it, so no vendor answer is scripted.
  auto messages = build_chapter_messages(app.state(), work, 1, "", "");
  EXPECT_EQ(messages.content_key, "product");
  const auto& system = messages.messages[0].content;
  // Testing the end of the prompt fixes the order: the product rules come first, then the work's
  // own style, with nothing after it.
  EXPECT_TRUE(system.ends_with("③ 【商品】写了品牌语气时，按品牌语气写。\n\n【本作品写作风格】俏皮\n（在不违反上述规则的前提下，全篇文风遵循此要求。）"))
      << system;
  EXPECT_EQ(system.find("point_index"), std::string::npos);
  EXPECT_TRUE(messages.messages[1].content.starts_with("【商品】（本作品绑定的商品资料，是唯一的事实来源）\n名称：口红"));
  // A work that does not exist falls back to the novel prompt instead of failing.
  EXPECT_EQ(build_chapter_messages(app.state(), 4242, 1, "", "").content_key, "novel");
}

}  // namespace
