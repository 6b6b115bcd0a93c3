// The drafting tasks against the fake vendor: topics, the character image
// prompt, the blurb, story-bible drafts and single entries.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/blurb.h"
#include "services/ai/character_prompt.h"
#include "services/ai/entry_drafts.h"
#include "services/ai/setting_drafts.h"
#include "services/ai/topics.h"
#include "shared/command_error.h"
#include "shared/unicode.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

// Runs the drafting tasks against scripted vendor answers and checks both sides of the exchange:
// the draft that comes back and the messages that went out. A test queues its answers first, since
// the tasks take them in order, then calls the task and reads last_messages() or the recorded
// requests. Where an answer cannot be read, a second queued answer serves the repair request.
// Refusals are checked after no_providers() has emptied the provider table, which shows that bad
// input is turned down before any provider is looked up.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Keeps the error and drops the value, so tasks with different result types fit the one
// std::function<Status()> in the SingleEntries table.
template <class T>
Status outcome(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  return {};
}

class DraftingTest : public AiTest {
 protected:
  // Takes the calls that take the clock and are expected to reach the vendor. Refusals that come
  // before any request are called directly.
  template <class Work>
  auto run(Work work) {
    return run_advancing(std::move(work));
  }
  // Without a provider row a task that got as far as choosing one would fail with
  // PROVIDER_NOT_CONFIGURED, so a message about the input proves that the input check ran first.
  void no_providers() const { exec("DELETE FROM api_provider"); }
};

TEST_F(DraftingTest, TopicsAnswersAndTheirRepair) {
  struct Case {
    const char* name;
    // Taken in order: the first answers the original request, the second the repair request.
    std::vector<std::string> answers;
    std::size_t requests;
    std::size_t topics;  // 0 with `fails`
    bool fails = false;
  };
  // Five objects with a trailing comma and a sixth without one make a valid array of 6.
  const std::string six = "[" + repeat(R"({"title":"t"},)", 5) + R"({"title":"t","recommended":true}])";
  // Extra topics are kept and missing keys are tolerated, but a wrong type, a null title or a
  // repeated key costs a repair request. An empty array is a readable answer with 0 topics, while
  // an object in place of the array is not. There is one repair only: a second unreadable answer
  // ends the call.
  const Case cases[] = {
      {"six topics when four were asked", {six}, 1, 6},
      {"missing key_points and recommended", {R"([{"title":"a","hook":"h"}])"}, 1, 1},
      {"recommended as a string", {R"([{"recommended":"true"}])", R"([{"recommended":true}])"}, 2, 1},
      {"title null", {R"([{"title":null}])", "[]"}, 2, 0},
      {"a key twice", {R"([{"title":"a","title":"b"}])", R"([{"title":"b"}])"}, 2, 1},
      {"still unreadable", {"{}", R"({"title":"x"})"}, 2, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the count, so request_count() below covers this case alone.
    vendor.clear_requests();
    for (const auto& answer : c.answers) vendor.enqueue(chat_answer(answer));
    auto topics = run([&] { return suggest_topics(app.state(), *clock, {}); });
    EXPECT_EQ(vendor.request_count(), c.requests);
    if (c.fails) {
      ASSERT_FALSE(topics);
      // Only the fixed prefix is compared; the parser's own detail follows it.
      EXPECT_TRUE(topics.error().text.starts_with("选题解析失败（已修复重试）: ")) << topics.error().text;
      // A failed result holds no value, so the size check below must not be reached.
      continue;
    }
    ASSERT_TRUE(topics) << topics.error().text;
    EXPECT_EQ(topics->size(), c.topics);
  }
  // The requests were cleared at the start of the last case, so index 0 is that case's original
  // request and not its repair.
  auto first = vendor.requests()[0].json();
  // Comparing the dumped text catches a float widened to double, which would print as
  // 0.8999999761581421.
  EXPECT_EQ(first["temperature"].dump(), "0.9");
  EXPECT_NE(first["messages"][0]["content"].get<std::string>().find("网文选题策划"), std::string::npos);

  vendor.enqueue(chat_answer(R"([{"title":"Python 入门","key_points":["变量","循环"],"recommended":true}])"));
  auto course = run([&] { return suggest_topics(app.state(), *clock, {.content_type = "course"}); });
  ASSERT_TRUE(course);
  // ordered_json keeps insertion order, so the string pins the order of the fields as well as
  // their values. Fields the answer left out appear as empty strings.
  EXPECT_EQ(nlohmann::ordered_json((*course)[0]).dump(),
            R"({"title":"Python 入门","genre":"","audience":"","logline":"","selling_point":"","cheat":"","edge":"","recommended":true,"key_points":["变量","循环"],"hook":"","duration":""})");
  EXPECT_NE(last_messages()[0].content.find("在线课程/知识付费策划"), std::string::npos);
}

TEST_F(DraftingTest, CharacterImagePrompt) {
  struct Case {
    CharacterPromptRequest request;
    std::string user;
  };
  // Name, appearance and traits are trimmed, and blank traits vanish before the rest are joined
  // with "、". A trait that repeats the appearance stays, hence 白发 twice. A line whose value ends
  // up blank is left out together with its heading.
  const Case cases[] = {
      {{.name = " 林夜 ", .appearance = " 白发 ", .traits = std::vector<std::string>{" ", "白发", " 佩剑 "}},
       "角色名：林夜\n外貌：白发\n特征标签：白发、佩剑"},
      {{.name = "林夜", .traits = std::vector<std::string>{" ", ""}}, "角色名：林夜"},
      {{.name = "林夜", .appearance = "  "}, "角色名：林夜"},
  };
  for (const auto& c : cases) {
    // The line breaks around the answer must be gone from the returned prompt.
    vendor.enqueue(chat_answer("\n\n少年，白发金瞳\n"));
    auto prompt = generate_character_image_prompt(app.state(), c.request);
    ASSERT_TRUE(prompt) << prompt.error().text;
    EXPECT_EQ(*prompt, "少年，白发金瞳");
    EXPECT_EQ(last_messages()[1].content, c.user);
    EXPECT_EQ(vendor.last_request().json()["temperature"].dump(), "0.7");
  }
  no_providers();
  auto blank = generate_character_image_prompt(app.state(), {.name = " \n "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(display_app_error(blank.error()), "参数无效: 角色名不能为空");
}

TEST_F(DraftingTest, BlurbFromTheChaptersText) {
  // The chapters are added out of order, with positions 2, 1, 0 and 3. The prompt must follow the
  // positions, trim each text and skip both the blank chapter and the deleted one, which leaves
  // 第一章 and then 第二章.
  auto work = add_work("旧名", "novel", "玄幻");
  add_chapter(work, "二", " 第二章 ", 2);
  add_chapter(work, "空", " \n ", 1);
  add_chapter(work, "一", "第一章", 0);
  auto deleted = add_chapter(work, "删", "删掉的", 3);
  exec(fmt::format("UPDATE chapter SET deleted_at = datetime('now') WHERE id = {}", deleted));
  // One answer covers several tolerances: a code fence around the JSON, a list of genres that is
  // joined with "、", a null that becomes an empty string and an unknown key that is ignored.
  vendor.enqueue(chat_answer("```json\n{\"title\":\"新名\",\"genre\":[\"玄幻\",\"热血\"],\"summary\":null,\"x\":1}\n```"));
  auto draft = run([&] { return suggest_blurb(app.state(), *clock, {.project_id = work}); });
  ASSERT_TRUE(draft) << draft.error().text;
  EXPECT_EQ(nlohmann::ordered_json(*draft).dump(), R"({"title":"新名","genre":"玄幻、热血","summary":""})");
  EXPECT_EQ(last_messages()[1].content, "【作品现状】当前书名：旧名；当前题材：玄幻\n\n【小说正文节选】\n第一章\n\n第二章");
  // A single request shows that null was accepted here without a repair, unlike a null title in
  // the topics.
  EXPECT_EQ(vendor.request_count(), 1u);

  // An array where an object is expected is unreadable, so the second answer is used for the
  // repair.
  vendor.enqueue(chat_answer(R"(["不是对象"])"));
  vendor.enqueue(chat_answer(R"({"title":"修好"})"));
  auto repaired = run([&] { return suggest_blurb(app.state(), *clock, {.project_id = work}); });
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->title, "修好");

  no_providers();
  auto empty = add_work("空书");
  // The work exists and has a chapter, but blank text counts as no text.
  add_chapter(empty, "空", "  ", 0);
  auto refused = suggest_blurb(app.state(), *clock, {.project_id = empty});
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()), "参数无效: 作品还没有正文，无法生成简介");
  auto missing = suggest_blurb(app.state(), *clock, {.project_id = 777});
  ASSERT_FALSE(missing);
  EXPECT_EQ(display_app_error(missing.error()), "未找到: 作品 '777' 不存在");
}

TEST_F(DraftingTest, SettingExtractionPrompt) {
  auto work = add_work("书");
  add_character(work, "林夜", "主角");
  struct Case {
    ExtractRequest request;
    std::string user;
  };
  // The limit counts characters, not bytes: 文 takes three bytes in UTF-8, yet 6000 of them still
  // go out whole.
  const std::string t6000 = repeat("文", 6000);
  const std::string t6001 = repeat("文", 6001);
  // At 6001 characters the first 4000 and the last 2000 are sent with a marker between them, so a
  // single character is lost. Requested kinds keep the order of the request and unknown ones are
  // dropped; if none remains, the restricting sentence is left out too. An unknown project id only
  // removes the work's block. The text itself is not trimmed.
  const Case cases[] = {
      {{.text = t6000}, "【小说正文节选】\n" + t6000},
      {{.text = t6001}, "【小说正文节选】\n" + repeat("文", 4000) + "\n……（中间略）……\n" + repeat("文", 2000)},
      {{.project_id = work, .text = " 正文 ", .kinds = std::vector<std::string>{"timeline", "x", "character"}},
       "【作品】《书》\n\n【设定集·角色】\n- 林夜（主角）\n\n【小说正文节选】\n 正文 "
       "\n\n本次只需产出以下类别：时间线、角色；其余类别一律返回空数组 []。"},
      {{.project_id = 424242, .text = "正文", .kinds = std::vector<std::string>{"x"}}, "【小说正文节选】\n正文"},
  };
  for (const auto& c : cases) {
    // The JSON object is picked out of the prose around it. Traits given as one string are split
    // at "、", ";" and "|", trimmed, and stripped of the empty piece after the last bar.
    vendor.enqueue(chat_answer(R"(好的 {"characters":[{"name":"甲","traits":"冷静、果断; 寡言 |"}],"timeline":[{"event":"e"}]} 完)"));
    auto draft = run([&] { return extract_settings(app.state(), *clock, c.request); });
    ASSERT_TRUE(draft) << draft.error().text;
    EXPECT_EQ(last_messages()[1].content, c.user);
    EXPECT_EQ(draft->characters[0].traits, (std::vector<std::string>{"冷静", "果断", "寡言"}));
    EXPECT_EQ(draft->timeline.size(), 1u);  // kept even when only characters were asked for
  }
  EXPECT_EQ(vendor.last_request().json()["temperature"].dump(), "0.4");

  vendor.enqueue(chat_answer(R"({"timeline":null})"));
  vendor.enqueue(chat_answer(R"({"timeline":[]})"));
  EXPECT_TRUE(run([&] { return extract_settings(app.state(), *clock, {.text = "x"}); }));

  no_providers();
  auto blank = extract_settings(app.state(), *clock, {.text = " \n "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(display_app_error(blank.error()), "参数无效: 没有可提取的正文");
}

TEST_F(DraftingTest, SettingSuggestionPrompt) {
  auto work = add_work("书");
  // Supplies the outline fallback. The first chapter has a blank title and an outline, the second
  // a title and no outline, and the third neither, so only the third gets no line. The chapter
  // text 开篇 must not show up in the prompt.
  add_chapter(work, " ", " 开篇 ", 0, " 归镇 ");
  add_chapter(work, "空", "", 1);
  add_chapter(work, " ", "", 2, " ");
  // Expected only where the prompt carries an outline, which is so in the second and third cases.
  const std::string rule =
      "\n\n🔴 人名规则：大纲里已经出现的人物，角色卡 name 必须与大纲中的写法一字不差（不得换字、换同音字、加减字或另起名）；大纲里没有点名的角色才可以新起名字。";
  struct Case {
    SettingGenRequest request;
    std::string user;
  };
  // A blank outline in the request falls back to the chapters' outlines, one "title | outline"
  // line each. An outline of 4001 characters is cut to 4000 plus "…". A blank genre is left out,
  // and an unknown project id is ignored instead of failing the call.
  const Case cases[] = {
      {{.premise = " 少年得剑 ", .genre = " "}, "一句话设定 / 大纲摘要：少年得剑"},
      {{.project_id = work, .premise = "p", .genre = "玄幻", .outline = "  "},
       "一句话设定 / 大纲摘要：p\n题材：玄幻\n\n【作品】《书》\n\n【已定大纲】\n | 归镇\n空 | " + rule},
      {{.premise = "p", .outline = repeat("纲", 4001)}, "一句话设定 / 大纲摘要：p\n\n【已定大纲】\n" + repeat("纲", 4000) + "…" + rule},
      {{.project_id = 777, .premise = "p"}, "一句话设定 / 大纲摘要：p"},
  };
  for (const auto& c : cases) {
    // An empty object is a readable draft, so one answer per case is enough.
    vendor.enqueue(chat_answer("{}"));
    auto draft = run([&] { return suggest_settings(app.state(), *clock, c.request); });
    ASSERT_TRUE(draft) << draft.error().text;
    EXPECT_EQ(last_messages()[1].content, c.user);
    EXPECT_EQ(vendor.last_request().json()["temperature"].dump(), "0.85");
  }
  no_providers();
  auto blank = suggest_settings(app.state(), *clock, {.premise = ""});
  ASSERT_FALSE(blank);
  EXPECT_EQ(display_app_error(blank.error()), "参数无效: 请先提供一句话设定或大纲摘要");
}

TEST_F(DraftingTest, SingleEntries) {
  auto work = add_work("书");
  // A number is turned into text and null into an empty string.
  vendor.enqueue(chat_answer(R"({"time_label":2024,"event":null})"));
  auto event = run([&] { return generate_timeline_event(app.state(), *clock, {}); });
  ASSERT_TRUE(event) << event.error().text;
  EXPECT_EQ(nlohmann::ordered_json(timeline_seed_to_value(*event)).dump(), R"({"time_label":"2024","event":""})");
  // With no label, hint or work there is nothing to list, so a fixed sentence stands in as the
  // user message.
  EXPECT_EQ(last_messages()[1].content, "请基于作品设定构思一条关键时间线事件。");

  struct Case {
    const char* name;
    std::function<Status()> call;  // the outcome without its value
    std::string user;
  };
  // The label line keeps its line break even when nothing follows, whereas the name line of a
  // character ends without one. A blank label or hint counts as absent, so the second case gets
  // the fixed sentence again.
  const Case cases[] = {
      {"timeline, label alone",
       [&] { return outcome(generate_timeline_event(app.state(), *clock, {.label = "序章"})); },
       "时间点/阶段：序章\n"},
      {"timeline, blank label",
       [&] { return outcome(generate_timeline_event(app.state(), *clock, {.label = "  "})); },
       "请基于作品设定构思一条关键时间线事件。"},
      {"timeline with a work",
       [&] { return outcome(generate_timeline_event(app.state(), *clock, {.project_id = work, .hint = "反转"})); },
       "参考/重写方向：反转\n\n【作品】《书》"},
      {"worldbuilding",
       [&] {
         return outcome(
             generate_worldbuilding(app.state(), *clock, {.project_id = work, .term = " 天剑宗 ", .hint = "正派"}));
       },
       "词条名：天剑宗\n参考/重写方向：正派\n\n【作品】《书》"},
      {"character", [&] { return outcome(generate_character(app.state(), *clock, {.name = "林夜", .hint = " "})); },
       "角色名：林夜"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor.enqueue(chat_answer("{}"));
    auto done = run(c.call);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(last_messages()[1].content, c.user);
  }

  // 7 becomes "7", the traits string is split into a list, the unknown age is dropped and the
  // missing fields come back empty.
  vendor.enqueue(chat_answer(R"({"role":7,"traits":"黑发、金瞳","age":18})"));
  auto card = run([&] { return generate_character(app.state(), *clock, {.name = "林夜"}); });
  ASSERT_TRUE(card);
  EXPECT_EQ(nlohmann::ordered_json(*card).dump(),
            R"({"role":"7","one_liner":"","appearance":"","personality":"","relations":"","traits":["黑发","金瞳"],"notes":""})");

  no_providers();
  auto no_term = generate_worldbuilding(app.state(), *clock, {.term = " "});
  ASSERT_FALSE(no_term);
  EXPECT_EQ(display_app_error(no_term.error()), "参数无效: 词条名不能为空");
  auto no_name = generate_character(app.state(), *clock, {.name = ""});
  ASSERT_FALSE(no_name);
  EXPECT_EQ(display_app_error(no_name.error()), "参数无效: 角色名不能为空");
  // This request needs no label, so it passes the input check and is the one here that fails for
  // want of a provider.
  auto no_provider = generate_timeline_event(app.state(), *clock, {});
  ASSERT_FALSE(no_provider);
  EXPECT_EQ(to_command_error(no_provider.error()).code, "PROVIDER_NOT_CONFIGURED");
}

}  // namespace
