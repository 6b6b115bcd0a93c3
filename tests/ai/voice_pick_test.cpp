// The voice catalogue and the AI voice pick.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/voice_pick.h"
#include "services/media/voice_catalogue.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

class VoicePickTest : public AiTest {
 protected:
  // Clears the speech providers before inserting, so repeated calls in one test leave exactly one
  // row and the newest model is the one in force. The model is pasted between single quotes in the
  // SQL, so it must not contain a quote itself.
  void speech_model(std::string_view model) const {
    exec("DELETE FROM api_provider WHERE kind = 'tts'");
    exec(fmt::format("INSERT INTO api_provider (name, model, kind) VALUES ('tts', '{}', 'tts')", model));
  }
};

// The cases share one database and run in order. The nullptr case has to stay first: it skips
// speech_model, so after any other case the previous provider row would still be there.
TEST_F(VoicePickTest, CatalogueByTheSpeechModelsFamily) {
  struct Case {
    const char* model;  // nullptr: no speech provider
    std::size_t voices;
    const char* first;
  };
  // Letter case and punctuation vary on purpose: "Volcano-TTS" and "volc.tts" both lead to the
  // same 12 voices. An empty model gives the same 8 as no provider, while an unrecognised one
  // gives an empty list and still counts as success.
  const Case cases[] = {{nullptr, 8, "alex"},          {"", 8, "alex"},          {"FishAudio-1", 8, "alex"},
                        {"CosyVoice2", 8, "alex"},     {"Volcano-TTS", 12, "zh_female_meilinvyou_moon_bigtts"},
                        {"volc.tts", 12, "zh_female_meilinvyou_moon_bigtts"}, {"GLM-4-Voice", 6, "tongtong"},
                        {"other-tts", 0, nullptr}};
  for (const auto& c : cases) {
    if (c.model) speech_model(c.model);
    auto voices = list_tts_voices(app.state().db);
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices->size(), c.voices) << (c.model ? c.model : "none");
    // front() on an empty list is undefined, so the case without voices stops at the size check.
    if (c.first) {
      EXPECT_EQ(voices->front().id, c.first);
    }
  }
}

TEST_F(VoicePickTest, PickNamedInTheAnswerAndKeptApart) {
  auto work = add_work("书");
  auto hero = add_character(work, "林夜", "主角");
  struct Case {
    const char* name;
    std::vector<std::string> held;  // voices of the other characters
    std::string answer;
    std::string pick;
  };
  // An answer naming no voice falls back to "alex". A held voice is matched ignoring case, so
  // "ALEX" blocks "alex" and the pick moves on to "benjamin". Once all four male voices are held
  // there is nothing left to move to, and the answer stands.
  const Case cases[] = {
      {"capital and full stop", {}, "Alex.", "alex"},
      {"no voice named", {}, "我觉得都行", "alex"},
      {"held by another, even in capitals", {"ALEX"}, "alex", "benjamin"},
      {"every male voice held", {"alex", "benjamin", "charles", "david"}, "alex", "alex"},
      {"markers and blanks hold nothing", {"__ai__", "  "}, "claire", "claire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the voices held in the previous case. The hero stays because every case asks by the
    // same id.
    exec(fmt::format("DELETE FROM character WHERE id <> {}", hero));
    for (const auto& voice : c.held) add_character(work, "配角", "", "[]", voice);
    vendor.enqueue(chat_answer(c.answer));
    auto pick = recommend_voice_for_character(app.state(), hero);
    ASSERT_TRUE(pick) << pick.error().text;
    EXPECT_EQ(*pick, c.pick);
  }
  auto body = vendor.last_request().json();
  // Compared as text to pin the number as sent: a float widened to double would print as
  // 0.20000000298023224.
  EXPECT_EQ(body["temperature"].dump(), "0.2");
  EXPECT_EQ(body["max_tokens"], 20);
  EXPECT_EQ(last_messages()[1].content, "角色名：林夜\n定位：主角");
}

TEST_F(VoicePickTest, TheOwnVoiceIsNeverOccupied) {
  auto work = add_work("书");
  auto hero = add_character(work, "林夜", "", "[]", "alex");
  vendor.enqueue(chat_answer("alex"));
  EXPECT_EQ(recommend_voice_for_character(app.state(), hero).value(), "alex");
  // The message ends with the last catalogue entry, which shows that no note about occupied voices
  // follows it.
  EXPECT_TRUE(last_messages()[0].content.ends_with("diana（欢快女声｜青年女声·欢快，女）。"));
}

TEST_F(VoicePickTest, Refusals) {
  auto work = add_work("书");
  auto hero = add_character(work, "林夜");
  auto missing = recommend_voice_for_character(app.state(), 777);
  ASSERT_FALSE(missing);
  EXPECT_EQ(display_app_error(missing.error()), "未找到: 角色 '777' 不存在");
  // An unknown speech model leaves the catalogue empty, and that is refused before the vendor is
  // asked, as the request count below confirms.
  speech_model("other");
  auto empty = recommend_voice_for_character(app.state(), hero);
  ASSERT_FALSE(empty);
  EXPECT_EQ(display_app_error(empty.error()), "参数无效: 当前配音供应商无可选音色目录，无法 AI 推荐");
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST(VoicePickMessages, CatalogueLinesNotesAndUserLines) {
  // "alex" has a stored description, which is added after its label; "x1" has none and shows the
  // label alone. A gender of "unknown" is written as 女.
  const std::vector<VoiceOption> catalogue = {{"alex", "沉稳男声", "male"}, {"x1", "新声", "unknown"}};
  auto messages = build_voice_pick_messages(" 苏晚 ", " ", "药师", "", " 温柔 ", {"白衣", "怕黑"}, catalogue,
                                            {"alex", "bella"});
  EXPECT_TRUE(messages[0].content.ends_with(
      "音色目录（含音质档案）：alex（沉稳男声｜中年男声·沉稳，男）；x1（新声，女）。"
      "\n🔴 以下音色已被本片【其他角色】占用，请尽量避开、优先挑未被占用的同性别音色，让不同角色声音可区分；仅当没有任何合适的未占用同性别音色时，才可复用：alex、bella。"))
      << messages[0].content;
  EXPECT_EQ(messages[1].content, "角色名：苏晚\n一句话：药师\n性格：温柔\n标签：白衣、怕黑");
  // This lookup is case-sensitive, unlike the matching of held voices: "ALEX" finds nothing.
  EXPECT_EQ(describe_tts_voice("BV701_streaming"), "中年男声·多情感·浑厚（适合旁白/长者）");
  EXPECT_FALSE(describe_tts_voice("ALEX"));
}

}  // namespace
