// The voice catalogue and the AI voice picks as the page calls them, with a
// fake chat and speech vendor on loopback; and a chapter's speech batch
// picking voices for characters marked "__ai__".

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "media_fixture.h"

namespace quarnelle::testing {
namespace {

// Here the chat vendor's replies decide the picks, through the real commands, where the speech
// tests pass in a picker function instead. The role is fixed, since these tests do not depend on
// the order of characters.
class VoiceCommands : public MediaTest {
 protected:
  std::int64_t character(std::string_view name, std::string_view voice) const {
    auto id = insert_locked(app.state().db, "INSERT INTO character (project_id, name, role, voice_id) VALUES (?1, ?2, '主角', ?3)",
                            work_, name, voice);
    EXPECT_TRUE(id);
    return *id;
  }
};

TEST_F(VoiceCommands, TheCatalogueFollowsTheSpeechProvidersModel) {
  ojson voices = ok("list_tts_voices");
  // With no speech provider the page still gets a full list to offer.
  ASSERT_EQ(voices.size(), 8u);
  EXPECT_EQ(voices[0], (ojson{{"id", "alex"}, {"label", "沉稳男声"}, {"gender", "male"}}));
  const auto provider = new_provider("tts", vendor.url("/v1"), "glm-tts", "sk");
  EXPECT_EQ(ok("list_tts_voices").size(), 6u);
  // The model is changed in the row behind the program's back, so the catalogue must be worked out
  // again on each call. A model without known voices gives an empty array, not null or an error.
  ASSERT_TRUE(execute_locked(app.state().db, "UPDATE api_provider SET model = 'tts-1' WHERE id = ?1", provider));
  EXPECT_EQ(ok("list_tts_voices"), ojson::array());
}

TEST_F(VoiceCommands, PicksForADraftCardAndAStoredCharacter) {
  new_provider("chat", vendor.url("/v1"), "fake-model", "sk-chat");
  // The voice is found inside a sentence and regardless of case: `Bella` gives the id `bella`.
  vendor.set_default_reply("推荐 Bella。");
  expect_error(call("ai_recommend_voice_for_draft", {{"request", {{"name", "  "}}}}), "INVALID_INPUT",
               "参数无效: 角色名不能为空");
  EXPECT_EQ(ok("ai_recommend_voice_for_draft", {{"request", {{"name", "林晚"}, {"role", "女主"}}}}), "bella");
  // A reply that names no known voice falls back to `alex`, the first entry of the catalogue.
  vendor.set_default_reply("不知道");
  EXPECT_EQ(ok("ai_recommend_voice_for_draft", {{"request", {{"name", "林晚"}}}}), "alex");

  vendor.set_default_reply("david");
  const auto id = character("主角", "");
  EXPECT_EQ(ok("recommend_character_voice", {{"characterId", id}}), "david");
  EXPECT_EQ(text(fmt::format("SELECT voice_id FROM character WHERE id = {}", id)), "");  // nothing stored

  // A speech model with no catalogue: the draft answers null without asking.
  new_provider("tts", vendor.url("/v1"), "tts-1", "sk");
  // The count is taken before the call, so the comparison shows that not even the chat vendor was
  // asked.
  const auto asked = vendor.request_count();
  EXPECT_EQ(ok("ai_recommend_voice_for_draft", {{"request", {{"name", "林晚"}}}}), nullptr);
  EXPECT_EQ(vendor.request_count(), asked);
}

TEST_F(VoiceCommands, TheChapterSpeechBatchPicksVoicesForMarkedCharacters) {
  new_provider("chat", vendor.url("/v1"), "fake-model", "sk-chat");
  new_provider("tts", vendor.url("/v1"), "FunAudioLLM/CosyVoice2-0.5B", "sk-tts");
  vendor.set_default_reply("claire");
  const auto hero = character("林晚", "__ai__");
  new_shot({{"dialogue", "走吧"}, {"characters", {"林晚"}}}, false);
  // Unconfigured characters are not allowed here, yet the batch goes ahead: a marked character
  // counts as one whose voice will be picked.
  ojson outcome = ok("generate_chapter_audios", {{"chapterId", chapter_}, {"allowUnconfigured", false}});
  EXPECT_EQ(outcome, (ojson{{"skipped_shot_ids", ojson::array()}}));
  EXPECT_EQ(text(fmt::format("SELECT voice_id FROM character WHERE id = {}", hero)), "claire");
  // The pick is stored and used in the same run. The chat request comes first, so the last request
  // is the speech with the new voice.
  EXPECT_EQ(vendor.last_request().json()["voice"], "FunAudioLLM/CosyVoice2-0.5B:claire");
}

}  // namespace
}  // namespace quarnelle::testing
