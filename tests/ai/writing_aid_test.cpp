// The streamed writing aids (`ai_generate`) through the dispatcher: events,
// request settings, the context blocks and the failures before and during
// the stream.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;

class WritingAidTest : public AiTest {
 protected:
  // Events are compared as dumped text in the order they were sent, so a changed field, key order
  // or sequence makes a case fail.
  std::vector<std::string> stream_events() const {
    std::vector<std::string> out;
    for (const auto& p : app.events->payloads("ai://stream")) out.push_back(p.dump());
    return out;
  }
};

// Each case runs one whole stream. A null `reply` means the command must succeed with a null
// value; otherwise it holds the expected error code, and `events` is not compared because the
// error text is taken from the reply.
TEST_F(WritingAidTest, StreamsDeltasThenDoneOrError) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::vector<std::string> events;
    ojson reply;
  };
  // The empty piece between "他" and "推门" produces no delta, yet the closing event carries the
  // joined text "他推门". A stream without any text still closes with a done event holding an empty
  // string.
  const Case cases[] = {
      {"text", stream_answer({"他", "", "推门"}),
       {R"({"kind":"delta","text":"他"})", R"({"kind":"delta","text":"推门"})", R"({"kind":"done","text":"他推门"})"},
       nullptr},
      {"empty answer", stream_answer({}), {R"({"kind":"done","text":""})"}, nullptr},
      {"refused", ScriptedAnswer::json(401, openai_error_body("bad key")), {}, "PROVIDER_CLIENT_ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, events of the earlier cases would be counted again.
    app.events->clear();
    vendor.enqueue(c.answer);
    auto reply = app.invoke("ai_generate", {{"request", {{"action", "续写"}, {"content", "夜。"}}}});
    auto events = stream_events();
    if (c.reply.is_null()) {
      EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
      EXPECT_TRUE(reply.value.is_null());
      EXPECT_EQ(events, c.events);
    } else {
      EXPECT_EQ(reply.value["code"], c.reply);
      // Has to be an ASSERT, since the next lines index events[0].
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(ojson::parse(events[0])["kind"], "error");
      EXPECT_EQ(ojson::parse(events[0])["text"], reply.value["message"]);
    }
  }
  // This is the request of the refused case. Its settings can still be checked because the body
  // was sent before the 401 came back.
  auto body = vendor.last_request().json();
  EXPECT_EQ(body["temperature"].dump(), "0.8");
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_EQ(body["stream"], true);
}

TEST_F(WritingAidTest, ContextFromTheWorkAndTheCaller) {
  auto work = add_work("星海", "novel", "科幻");
  add_character(work, "林夜", "主角");
  exec(fmt::format("UPDATE project SET style_prompt = '冷峻' WHERE id = {}", work));
  struct Case {
    const char* name;
    ojson request;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Supplied context is trimmed and put under its own heading; blank context adds no heading. The
  // second case gives no project_id, so 林夜 must stay out although the work exists in the database.
  // An id with no work behind it is not an error: the text is generated without any work context.
  const Case cases[] = {
      {"work and supplied context",
       {{"action", "润色"}, {"content", "原文"}, {"project_id", work}, {"context", " 雨夜 "}},
       {"林夜", "\n\n【补充设定】\n雨夜", "冷峻"},
       {}},
      {"blank context without a work", {{"action", "润色"}, {"content", "原文"}, {"context", "  "}}, {}, {"【设定参考】", "林夜"}},
      {"deleted work", {{"action", "其他"}, {"content", "原文"}, {"project_id", 9999}}, {}, {"林夜", "冷峻"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor.enqueue(stream_answer({"好"}));
    auto reply = app.invoke("ai_generate", {{"request", c.request}});
    ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
    std::string sent;
    // Joins all messages, so the checks hold whichever message carries the text.
    for (const auto& m : last_messages()) sent += m.content + "\n";
    for (const auto& text : c.present) EXPECT_NE(sent.find(text), std::string::npos) << text;
    for (const auto& text : c.absent) EXPECT_EQ(sent.find(text), std::string::npos) << text;
  }
}

TEST_F(WritingAidTest, NoProviderAnswersBeforeAnyEvent) {
  exec("DELETE FROM api_provider");
  // A missing provider is reported in the reply alone, whereas a refusal by the provider also
  // sends an error event.
  auto reply = app.invoke("ai_generate", {{"request", {{"action", "续写"}, {"content", "夜。"}}}});
  EXPECT_EQ(reply.value["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(app.events->count("ai://stream"), 0u);
  // There is still no provider here, yet the reply names the missing field: the arguments are
  // checked first.
  auto missing = app.invoke("ai_generate", {{"request", {{"action", "续写"}}}});
  // The backslashes belong to the searched text, because dump() escapes the quotes inside the
  // message.
  EXPECT_NE(missing.value.dump().find(R"(missing field \"content\")"), std::string::npos) << missing.value.dump();
  EXPECT_EQ(vendor.request_count(), 0u);
}

}  // namespace
