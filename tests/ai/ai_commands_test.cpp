// The AI commands through the dispatcher: strict request decoding, provider
// choice, reply member orders, events, and cancelling AI requests by id.
#include <future>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "services/ai/json_answer.h"
#include "services/ai/request_registry.h"
#include "shared/strict_json.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;
using namespace std::chrono_literals;

class AiCommandsTest : public AiTest {
 protected:
  // The chapter is created inside the work, so `work` must stay declared before `chapter`: members
  // are initialised in that order.
  AiCommandsTest() : work(add_work("书")), chapter(add_chapter(work, "第一章", "林夜拔剑。", 0)) {}
  // Invokes on another thread, advancing the manual clock through back-offs.
  CommandReply call(std::string_view name, const ojson& args) {
    return run_advancing([&] { return app.invoke(name, args); });
  }
  std::int64_t work;
  std::int64_t chapter;
};

TEST_F(AiCommandsTest, StrictRequestDecoding) {
  struct Case {
    const char* command;
    ojson args;
    std::string error;  // empty: decoding passes (the task then runs)
  };
  // Argument errors start with the argument and the command; the rows append just the part that
  // differs.
  const std::string review = "invalid args `request` for command `ai_review_chapter`: ";
  const std::string outline = "invalid args `request` for command `ai_generate_outline`: ";
  // The rows cover a missing argument, a missing field, wrong types and the array form, where
  // fields go by position. A null first element is accepted there, since those rows fail on length
  // instead. 7.0 is refused although it is whole, and 4294967296 is 2^32, one more than a u32
  // holds. The extra braces around "issue" make `conflicts` an array with one object.
  const Case cases[] = {
      {"ai_review_chapter", ojson::object(), review + "command ai_review_chapter missing required key request"},
      {"ai_review_chapter", {{"request", {{"project_id", 1}}}}, review + "missing field \"chapter_id\""},
      {"ai_review_chapter", {{"request", {{"project_id", 1}, {"chapter_id", nullptr}}}},
       review + "invalid type: null, expected i64"},
      {"ai_review_chapter", {{"request", {{"project_id", 7.0}, {"chapter_id", 1}}}},
       review + "invalid type: floating point `7.0`, expected i64"},
      {"ai_review_chapter", {{"request", {{"project_id", "7"}, {"chapter_id", 1}}}},
       review + "invalid type: string \"7\", expected i64"},
      {"ai_review_chapter", {{"request", "7"}}, review + "invalid type: string \"7\", expected struct ReviewRequest"},
      {"ai_review_chapter", {{"request", {nullptr, 1}}}, review + "invalid length 2, expected struct ReviewRequest with 3 elements"},
      {"ai_review_chapter", {{"request", {nullptr, 1, 2, 3}}},
       review + "invalid length 4, expected struct ReviewRequest with 3 elements"},
      {"ai_review_chapter", {{"request", {"1", 1, 2}}}, review + "invalid type: string \"1\", expected i64"},
      {"ai_generate_outline", {{"request", {{"premise", "p"}, {"chapter_count", -1}}}},
       outline + "invalid value: integer `-1`, expected u32"},
      {"ai_generate_outline", {{"request", {{"premise", "p"}, {"chapter_count", 4294967296}}}},
       outline + "invalid value: integer `4294967296`, expected u32"},
      {"ai_generate_outline", {{"request", {{"genre", "g"}}}}, outline + "missing field \"premise\""},
      {"ai_extract_settings", {{"request", {{"text", "t"}, {"kinds", {"character", 3}}}}},
       "invalid args `request` for command `ai_extract_settings`: invalid type: integer `3`, expected a string"},
      {"ai_summarize_chapter", {{"chapterId", "12"}},
       "invalid args `chapterId` for command `ai_summarize_chapter`: invalid type: string \"12\", expected i64"},
      {"ai_summarize_chapter", ojson::object(),
       "invalid args `chapterId` for command `ai_summarize_chapter`: command ai_summarize_chapter missing required key chapterId"},
      {"ai_revise_chapter", {{"request", {{"project_id", 1}, {"chapter_id", 1}, {"conflicts", {{{"issue", 3}}}}}}},
       "invalid args `request` for command `ai_revise_chapter`: invalid type: integer `3`, expected a string"},
      {"ai_generate_character", {{"request", {{"project_id", 1}}}},
       "invalid args `request` for command `ai_generate_character`: missing field \"name\""},
      {"cancel_ai_request", ojson::object(),
       "invalid args `requestId` for command `cancel_ai_request`: command cancel_ai_request missing required key requestId"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    // The kind separates a decoding failure from an error returned by the task, and the text must
    // match in full.
    EXPECT_EQ(command_reply_kind_name(reply.kind), std::string("argument_error")) << c.args.dump();
    EXPECT_EQ(reply.value, c.error) << c.args.dump();
  }
  EXPECT_EQ(vendor.request_count(), 0u);  // no decoding failure reaches a provider
}

// The counterpart of the strict cases: these arguments decode, so whatever comes back is the
// task's own verdict.
TEST_F(AiCommandsTest, DecodingPassesWhereTheTaskJudges) {
  struct Case {
    const char* command;
    ojson args;
    const char* reply;  // an answer, or the error record
  };
  // Answers the calls for which no reply is queued, here the topics row.
  vendor.set_default_reply("[]");
  // Ids of 0 are valid integers and fail only at the lookup, an empty name is refused by the task,
  // and the unknown member `whatever` is ignored. A null reply marks the row where only success
  // matters.
  const Case cases[] = {
      // The array form; provider_id null is the default chat provider.
      {"ai_review_chapter", {{"request", {nullptr, 0, 0}}}, R"({"code":"NOT_FOUND","message":"未找到: 章节 '0' 不存在"})"},
      {"ai_suggest_topics", {{"request", ojson::object()}}, "[]"},
      {"ai_generate_timeline_event", {{"request", {{"whatever", {{"x", 1}}}}}}, R"({"time_label":"","event":""})"},
      {"ai_generate_character", {{"request", {{"name", ""}}}}, R"({"code":"INVALID_INPUT","message":"参数无效: 角色名不能为空"})"},
      {"ai_generate_outline", {{"request", {{"premise", "p"}, {"chapter_count", 0}}}}, nullptr},
  };
  for (const auto& c : cases) {
    if (c.reply == nullptr) {
      // The outline is read as a stream, so it needs a streamed answer rather than the default
      // one.
      vendor.enqueue(stream_answer({"# 卷"}));
      EXPECT_TRUE(call(c.command, c.args).is_ok());
      continue;
    }
    // This task expects an object, which the default "[]" is not; from "{}" it fills both members
    // with empty strings.
    if (std::string(c.command) == "ai_generate_timeline_event") vendor.enqueue(chat_answer("{}"));
    EXPECT_EQ(call(c.command, c.args).value.dump(), c.reply) << c.command;
  }
}

TEST(AiRequestText, AKeyGivenTwiceIsRefusedBeforeDecoding) {
  // Request texts from outside are read strictly: a key twice never reaches a decoder.
  auto parsed = parse_strict_json(R"({"project_id":1,"chapter_id":2,"project_id":3})");
  ASSERT_FALSE(parsed);
  // Column 43 is the closing quote of the second "project_id": the brace and the first two members
  // with their commas take columns 1 to 31, and the key takes 32 to 43.
  EXPECT_EQ(parsed.error().text, "duplicate key \"project_id\" at line 1 column 43");
  auto once = parse_strict_json(R"({"project_id":1,"chapter_id":2})");
  ASSERT_TRUE(once);
  // The same fields given once decode, and without a provider_id, so that member is optional.
  auto decoded = ai::decode_record(*once, RecordTag<ai::ReviewRequest>{});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->chapter_id, 2);
}

TEST_F(AiCommandsTest, ProviderChoice) {
  vendor.set_default_reply("提示词");
  // Both providers point at the one test server and differ in their base path, so the path of a
  // request shows which was chosen.
  auto image = app.invoke("create_provider", {{"input",
                                               {{"name", "img"},
                                                {"endpoint", vendor.url("/img/v1")},
                                                {"model", "image-model"},
                                                {"kind", "image"},
                                                {"api_key", "k"}}}})
                   .value.get<std::int64_t>();
  struct Case {
    ojson provider_id;
    std::string path_or_error;
  };
  const Case cases[] = {
      {nullptr, "/v1/chat/completions"},
      {image, "/img/v1/chat/completions"},  // used as a chat provider, kind not consulted
      {9999, R"({"code":"NOT_FOUND","message":"未找到: 供应商 '9999' 不存在"})"},
  };
  for (const auto& c : cases) {
    ojson request = {{"name", "林夜"}};
    // A null id is left out of the request, so the first row tests an absent member; an explicit
    // null is covered by the array form in the decoding test above.
    if (!c.provider_id.is_null()) request["provider_id"] = c.provider_id;
    auto reply = call("ai_generate_character_prompt", {{"request", request}});
    if (reply.is_ok()) {
      EXPECT_EQ(reply.value, "提示词");
      // Checked only after a success, since a refused id sends no request and last_request would
      // show the previous row's.
      EXPECT_EQ(vendor.last_request().path, c.path_or_error);
    } else {
      EXPECT_EQ(reply.value.dump(), c.path_or_error);
    }
  }
  // Clears the key of both providers, as there is no WHERE clause. The error then names the kind
  // that lacks a configuration.
  exec("UPDATE api_provider SET api_key_enc = NULL");
  auto unconfigured = call("ai_generate_character_prompt", {{"request", {{"name", "林夜"}}}});
  EXPECT_EQ(unconfigured.value["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(unconfigured.value["kind"], "chat");
}

// The ordered JSON type keeps members as inserted, so comparing dumped text checks their order as
// well as their values.
TEST_F(AiCommandsTest, RepliesKeepTheirMemberOrder) {
  struct Case {
    const char* command;
    ojson request;
    std::string answer;
    std::string reply;
  };
  // The model's answers give members in a different order or leave some out; the replies restore
  // the order and fill gaps with "", [] or false. For ai_generate_character the model's own `name`
  // is dropped. The last two rows return plain text, so the dump is a quoted string, and the
  // spaces around 白发 are trimmed.
  const Case cases[] = {
      {"ai_suggest_blurb", {{"project_id", work}}, R"({"summary":"s","genre":"g","title":"t"})",
       R"({"title":"t","genre":"g","summary":"s"})"},
      {"ai_extract_settings", {{"text", "t"}}, R"({"timeline":[{"event":"e"}],"characters":[{"traits":["a"],"name":"甲"}]})",
       R"({"characters":[{"name":"甲","role":"","one_liner":"","appearance":"","personality":"","relations":"","traits":["a"],"notes":""}],"worldbuilding":[],"timeline":[{"time_label":"","event":"e"}]})"},
      {"ai_suggest_settings", {{"premise", "p"}}, R"({"worldbuilding":[{"term":"镇"}]})",
       R"({"characters":[],"worldbuilding":[{"category":"","term":"镇","description":""}],"timeline":[]})"},
      {"ai_check_consistency", {{"project_id", work}, {"chapter_id", chapter}},
       R"([{"suggestion":"s","issue":"i","location":"l","category":"c","setting":"x"}])",
       R"([{"setting":"x","category":"c","location":"l","issue":"i","suggestion":"s"}])"},
      {"ai_review_chapter", {{"project_id", work}, {"chapter_id", chapter}},
       R"([{"suggestion":"s","issue":"i","location":"l","level":"润色"}])",
       R"([{"level":"润色","location":"l","issue":"i","suggestion":"s"}])"},
      {"ai_generate_worldbuilding", {{"term", "天剑宗"}}, R"({"description":"d","term":"天剑宗","category":"势力"})",
       R"({"category":"势力","term":"天剑宗","description":"d"})"},
      {"ai_generate_timeline_event", ojson::object(), R"({"event":"e","time_label":"序章"})",
       R"({"time_label":"序章","event":"e"})"},
      {"ai_generate_character", {{"name", "林夜"}}, R"({"notes":"n","name":"别名","role":"主角"})",
       R"({"role":"主角","one_liner":"","appearance":"","personality":"","relations":"","traits":[],"notes":"n"})"},
      {"ai_suggest_topics", ojson::object(), R"([{"duration":"d","title":"t"}])",
       R"([{"title":"t","genre":"","audience":"","logline":"","selling_point":"","cheat":"","edge":"","recommended":false,"key_points":[],"hook":"","duration":"d"}])"},
      {"ai_revise_chapter", {{"project_id", work}, {"chapter_id", chapter}, {"conflicts", {{{"issue", "瞳色"}}}}},
       "修订稿", R"("修订稿")"},
      {"ai_generate_character_prompt", {{"name", "林夜"}}, " 白发 ", R"("白发")"},
  };
  for (const auto& c : cases) {
    // Queued right before its call, so each command receives the answer from its own row.
    vendor.enqueue(chat_answer(c.answer));
    auto reply = call(c.command, {{"request", c.request}});
    EXPECT_TRUE(reply.is_ok()) << c.command << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), c.reply) << c.command;
  }
  vendor.enqueue(chat_answer(" 摘要 "));
  // Kept out of the table because this command takes its arguments directly, not wrapped in
  // `request`. The answer is trimmed here too.
  auto summary = call("ai_summarize_chapter", {{"chapterId", chapter}, {"providerId", nullptr}});
  EXPECT_EQ(summary.value, "摘要");
}

TEST_F(AiCommandsTest, StreamedCommandsSendTheirEvents) {
  vendor.enqueue(stream_answer({"正", "文"}));
  // With auto_revise off, the single queued stream is enough for the whole command.
  auto written = call("ai_generate_chapter",
                      {{"request", {{"project_id", work}, {"chapter_id", chapter}, {"auto_revise", false}}}});
  EXPECT_EQ(written.value, "正文");
  // Two pieces of text give three events; the outline below shows the same count, its third being
  // the closing one.
  EXPECT_EQ(app.events->count("ai://chapter-stream"), 3u);
  // The finished text is also stored as a version of the chapter, marked with its source.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version WHERE source = 'ai_chapter'"), 1);

  vendor.enqueue(stream_answer({"# 第一卷\n", "1. 起 | 承"}));
  auto outline = call("ai_generate_outline", {{"request", {{"premise", "少年"}}}});
  EXPECT_EQ(outline.value, "# 第一卷\n1. 起 | 承");
  auto outline_events = app.events->payloads("ai://outline-stream");
  ASSERT_EQ(outline_events.size(), 3u);
  // The closing event repeats the joined text, so a listener that missed a piece still ends with
  // all of it.
  EXPECT_EQ(outline_events[2].dump(), R"({"kind":"done","text":"# 第一卷\n1. 起 | 承"})");

  vendor.enqueue(stream_answer({R"([{"image_prompt":"a","notes":"n","point_id":3}])"}));
  auto shots = call("ai_generate_storyboard", {{"request", {{"project_id", work}, {"chapter_id", chapter}}}});
  ASSERT_TRUE(shots.is_ok()) << shots.value.dump();
  ASSERT_EQ(shots.value.size(), 1u);
  EXPECT_EQ(shots.value[0].size(), 17u);  // 16 + notes; the model's point_id dropped
  // Doubled braces are literal braces to fmt, so for chapter 1 the expected text is
  // {"chapterId":1,"shots":1,"done":true}. Only the last event is compared.
  EXPECT_EQ(app.events->payloads("ai://storyboard-progress").back().dump(),
            fmt::format(R"({{"chapterId":{},"shots":1,"done":true}})", chapter));
}

TEST_F(AiCommandsTest, CancelByRequestIdBeforeDuringAndAfter) {
  // The registry belongs to the running app, so the jobs started here and the cancel command see
  // the same entries.
  auto& registry = app.state().ai_requests;
  // A job that carries a request id: registered for its run, its flag given
  // to the JSON request.
  auto job = [&](const std::string& id) -> Result<std::optional<std::vector<ojson>>> {
    // The guard lives as long as this call, so the id is free again once the job returns. There
    // are three outcomes: an error if the guard or the request fails, an empty optional if
    // cancelled while the model was working, and otherwise the parsed elements.
    QN_TRY(auto guard, ai::acquire_request_guard(registry, *clock, id));
    return ai::request_json_with_repair(*clock, vendor_config(), {ai::make_user_message("x")},
                                        {"测试", 0.3f, ai::JsonShape::Array, guard->cancel_flag()});
  };
  auto cancel = [&](const std::string& id) { return app.invoke("cancel_ai_request", {{"requestId", id}}); };

  // Before: the job ends at once with 已取消, and the marker is used up.
  EXPECT_TRUE(cancel("r-1").value.is_null());
  auto before = job("r-1");
  ASSERT_FALSE(before);
  EXPECT_EQ(display_app_error(before.error()), "已取消");
  // The refusal came from the guard, before a request was built.
  EXPECT_EQ(vendor.request_count(), 0u);

  // During the model request: its answer is dropped when it arrives.
  vendor.enqueue(chat_answer("[1]").hold_before_head());
  // The held answer keeps this job in flight. Waiting for the server to see its request also
  // proves that the id is registered, because the guard is taken first; without the wait, the next
  // job could win the id.
  auto running = std::async(std::launch::async, [&] { return job("r-1"); });
  while (vendor.request_count() == 0) std::this_thread::sleep_for(1ms);
  // Waited for at once, so it is refused while the first job still holds the id. It stops at the
  // guard and leaves the first job's registration in place.
  auto twice = std::async(std::launch::async, [&] { return job("r-1"); }).get();
  ASSERT_FALSE(twice);
  EXPECT_EQ(display_app_error(twice.error()), "参数无效: 同一个 request_id 的调用已在进行");
  EXPECT_TRUE(cancel("r-1").is_ok());
  // Must follow the cancel: released earlier, the answer could arrive and be accepted before the
  // flag is set.
  vendor.release_holds();
  auto during = running.get();
  // A cancel during the request is no error: the result holds a value, but an empty one.
  ASSERT_TRUE(during);
  EXPECT_FALSE(*during);
  // Neither the finished job nor the cancel aimed at it leaves an entry, so the next step starts
  // from nothing.
  EXPECT_TRUE(registry.entries.empty());

  // After the job: the cancel is remembered for the next job with that id.
  EXPECT_TRUE(cancel("r-1").is_ok());
  // This job uses up the remembered cancel, so the one after it, with the same id, runs to its
  // answer.
  EXPECT_FALSE(job("r-1"));
  vendor.enqueue(chat_answer("[2]"));
  auto next = job("r-1");
  // The outer test rules out an error and the inner one a cancelled job, before both are
  // dereferenced below.
  ASSERT_TRUE(next && *next);
  EXPECT_EQ(ojson(**next).dump(), "[2]");

  // Two spaces are within the length limit, so this shows that blank ids are refused as well as
  // empty ones.
  auto blank = cancel("  ");
  EXPECT_EQ(blank.value.dump(), R"({"code":"INVALID_INPUT","message":"参数无效: request_id 须为 1–128 字符的非空字符串"})");
}

}  // namespace

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;

// Needs no work or chapter, since the source text comes with the request.
class ProductPointsCommandTest : public AiTest {};

TEST_F(ProductPointsCommandTest, DraftsWithTheirRiskTermsAndCancelByRequestId) {
  // The first draft quotes evidence found in the source text below; the second has a kind outside
  // the known set and evidence that the source does not contain.
  vendor.enqueue(chat_answer(R"([{"text":"国家级最佳保温","kind":"benefit","evidence":"保温 12 小时"},)"
                             R"({"text":"轻","kind":"好处","evidence":"没有出处"}])"));
  auto reply = app.invoke("ai_extract_product_points",
                          {{"request", {{"source_text", "不锈钢杯，保温 12 小时。"}}}, {"requestId", "p-1"}});
  ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
  // The first draft keeps its evidence, and two terms in its text are listed as risks. In the
  // second, 好处 falls back to "feature" with kind_defaulted set, and the unsupported evidence is
  // emptied and marked unverified rather than the draft being dropped.
  EXPECT_EQ(reply.value.dump(),
            R"({"drafts":[{"text":"国家级最佳保温","kind":"benefit","evidence":"保温 12 小时","unverified":false,)"
            R"("kind_defaulted":false,"risk_terms":["国家级","最佳"]},{"text":"轻","kind":"feature","evidence":"",)"
            R"("unverified":true,"kind_defaulted":true,"risk_terms":[]}],"dropped":[],"max_drafts":30})");
  // The id was registered for the call alone and is gone once it returns.
  EXPECT_TRUE(app.state().ai_requests.entries.empty());

  // A cancel that arrives first ends the call before the model is asked.
  EXPECT_TRUE(app.invoke("cancel_ai_request", {{"requestId", "p-2"}}).is_ok());
  auto cancelled = app.invoke("ai_extract_product_points",
                              {{"request", {{"source_text", "杯"}}}, {"requestId", "p-2"}});
  EXPECT_EQ(cancelled.value["message"], "已取消");
  // Still the one request of the first call; the cancelled call added none.
  EXPECT_EQ(vendor.request_count(), 1u);

  auto missing = app.invoke("ai_extract_product_points", {{"request", {{"product_id", 1}}}});
  // Searched for in the dumped reply, where quotes inside a string are escaped, hence the
  // backslashes in the raw literal.
  EXPECT_NE(missing.value.dump().find(R"(missing field \"source_text\")"), std::string::npos) << missing.value.dump();
  // An id that is present but empty is an error, not the same as leaving it out.
  auto bad_id = app.invoke("ai_extract_product_points", {{"request", {{"source_text", "杯"}}}, {"requestId", ""}});
  EXPECT_EQ(bad_id.value["message"], "参数无效: request_id 须为 1–128 字符的非空字符串");
  // Neither the missing field nor the bad id got as far as the model.
  EXPECT_EQ(vendor.request_count(), 1u);
}

}  // namespace
