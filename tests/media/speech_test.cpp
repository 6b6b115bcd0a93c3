// Voice-over for shots against the fake speech vendor on loopback: the text
// and the voice and style each shot is spoken with, the file and the row, the
// failures, the chapter batch with its voice check, AI picks, skips and
// cancel, and the voice preview.

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "database/settings_store.h"
#include "database/sql_exec.h"
#include "media_fixture.h"
#include "services/tts/speech_tasks.h"
#include "shared/base64.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets its own app, work and chapter from the base fixture and a speech vendor on
// loopback. Commands go through the dispatcher with `ok` and `call`, while `batch` calls the
// service function itself, so that a test can pass its own voice picker and read the typed
// outcome.
class Speech : public MediaTest {
 protected:
  // The key passed here matters later: one test has the vendor echo `sk-tts` in an error and
  // expects it masked. The model matters too, since it decides the default voice, the form of the
  // voice name and the file type.
  std::int64_t speech_provider(std::string_view model = "FunAudioLLM/CosyVoice2-0.5B") const {
    return new_provider("tts", vendor.url("/v1"), model, "sk-tts");
  }
  // Writes the row by SQL, so voice and style reach the table exactly as given, blanks included.
  std::int64_t character(std::string_view name, std::string_view voice, std::string_view role = "",
                         std::string_view style = "") const {
    auto id = insert_locked(app.state().db,
                            "INSERT INTO character (project_id, name, role, voice_id, voice_style) VALUES (?1, ?2, ?3, "
                            "?4, ?5)",
                            work_, name, role, voice, style);
    EXPECT_TRUE(id);
    return *id;
  }
  // The bodies the vendor was asked to speak, in order.
  std::vector<ojson> spoken() const {
    std::vector<ojson> bodies;
    for (auto& request : vendor.requests())
      if (request.path.ends_with("/audio/speech")) bodies.push_back(request.json());
    return bodies;
  }
  // Without a picker of the test's own, each pick fails, so a character marked `__ai__` keeps its
  // mark and the batch has to cope with that.
  Result<ChapterMediaOutcome> batch(bool allow_unconfigured, bool overwrite, VoicePicker pick = nullptr) const {
    if (!pick) pick = [](AppState&, std::int64_t) -> Result<std::string> { return fail(AppError::custom("no pick")); };
    return generate_chapter_audios_with(app.state(), *app.handle(), pick, chapter_, allow_unconfigured, overwrite);
  }
};

TEST_F(Speech, AShotsLinesAreSpokenWithItsSpeakersVoiceAndStored) {
  speech_provider();
  vendor.set_speech_audio("MP3!");
  // The blanks around the mark show that it is recognised after trimming; otherwise it would be
  // sent to the vendor as a voice name.
  character("张三", "  __ai__  ");
  character("李四", "bella", "", "温柔");
  // The last argument `false` makes a shot without a picture, which speech does not need.
  const auto shot = new_shot({{"narration", " 旁白 "}, {"dialogue", "台词"}, {"speaker", "张三"},
                              {"characters", {"李四"}}, {"emotion", "开心"}},
                             false);
  ojson task = ok("generate_shot_audio", {{"shotId", shot}});
  EXPECT_EQ(task["kind"], "tts");
  EXPECT_EQ(task["status"], "done");
  const std::string path = task["result_path"].get<std::string>();
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_audios/{}/{}/shot_{}_", work_, chapter_, shot))) << path;
  EXPECT_TRUE(path.ends_with(".mp3"));
  std::ifstream in(app.data_dir() / path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MP3!");
  // The speaker's "__ai__" holds no voice: the listed character's voice and style.
  ojson body = spoken().at(0);
  // The instruction joins the character's style 温柔 with the shot's emotion, where 开心 is worded as
  // 高兴. Behind the separator come the trimmed narration and then the dialogue on its own line.
  EXPECT_EQ(body["input"], "请用温柔、高兴的语气说。<|endofprompt|>旁白\n台词");
  // For this model the voice goes out as model, colon, voice; the glm-tts test below expects the
  // bare voice name.
  EXPECT_EQ(body["voice"], "FunAudioLLM/CosyVoice2-0.5B:bella");
  EXPECT_EQ(phases(shot), (std::vector<std::string>{"submit", "done"}));
  EXPECT_EQ(progress(shot).back()["kind"], "tts");
}

// The same shot is spoken three times, each time after one more setting is stored. Nothing is
// removed in between, so each expected voice shows that the newer setting outranks the earlier
// ones.
TEST_F(Speech, WithoutCharacterVoicesTheProductThenTheNarratorSpeaks) {
  speech_provider("glm-tts");
  const auto shot = new_shot({{"dialogue", "你好"}}, false);
  ok("generate_shot_audio", {{"shotId", shot}});
  EXPECT_EQ(spoken().back()["voice"], "tongtong");  // nothing set: the vendor's default
  EXPECT_TRUE(tasks(shot, "tts")[0]["result_path"].get<std::string>().ends_with(".wav"));

  ASSERT_TRUE(upsert_app_config(app.state().db, "tts_narrator_voice", "jieyu"));
  ok("generate_shot_audio", {{"shotId", shot}});
  EXPECT_EQ(spoken().back()["voice"], "jieyu");

  auto product = insert_locked(app.state().db, "INSERT INTO product (name, voice_id, voice_style) VALUES ('p', "
                                               "'jieshuo_nansheng', '')");
  ASSERT_TRUE(product);
  // The narrator voice `jieyu` is still stored here, so hearing the product's voice proves that
  // the product comes first.
  ASSERT_TRUE(execute_locked(app.state().db, "UPDATE project SET product_id = ?2, content_type = 'product' WHERE id = ?1",
                             work_, *product));
  ok("generate_shot_audio", {{"shotId", shot}});
  EXPECT_EQ(spoken().back()["voice"], "jieshuo_nansheng");
}

TEST_F(Speech, ChecksAndFailuresLeaveNoPendingRow) {
  const auto silent = new_shot({{"narration", "  "}}, false);
  const auto talking = new_shot({{"dialogue", "你好"}}, false);
  // The three refusals follow the order of the checks: the shot must exist, then have something to
  // say, and then a provider must be enabled. No provider exists yet, but the silent shot is still
  // refused for its missing text.
  expect_error(call("generate_shot_audio", {{"shotId", 4242}}), "NOT_FOUND", "未找到: 分镜 '4242' 不存在");
  expect_error(call("generate_shot_audio", {{"shotId", silent}}), "INVALID_INPUT",
               "参数无效: 该分镜没有对白/旁白，无需配音");
  expect_error(call("generate_shot_audio", {{"shotId", talking}}), "PROVIDER_NOT_CONFIGURED",
               "尚未配置配音供应商，请在 设置 → 配音 添加并启用");
  // The count covers the whole table, so none of the three refusals may have inserted a row first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);

  speech_provider();
  // The vendor's answer repeats the API key. Both the reply and the stored error must show `***`
  // in its place, since the row's text is kept and shown later.
  vendor.enqueue(ScriptedAnswer::text(503, "busy sk-tts").on_path("/audio/speech"));
  expect_error(call("generate_shot_audio", {{"shotId", talking}}), "INTERNAL", "配音合成 HTTP 503: busy ***");
  ojson row = tasks(talking, "tts")[0];
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["error"], "配音合成 HTTP 503: busy ***");
  EXPECT_EQ(phases(talking), (std::vector<std::string>{"submit", "failed"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task WHERE status IN ('pending', 'running')"), 0);
}

TEST_F(Speech, TheBatchChecksVoicesPicksAiVoicesAndSkipsImportedAudio) {
  speech_provider();
  // The villain speaks in the earlier shot, but the hero's role must put the hero first when
  // voices are picked.
  const auto hero = character("主角", "__ai__", "男主");
  const auto villain = character("反派", "__ai__", "反派");
  character("路人", "__ai__");  // only in a shot without dialogue
  // 张三 has no character row and is listed in two shots, so the refusal below must name him once.
  const auto first = new_shot({{"dialogue", "上！"}, {"characters", {"反派", "张三"}}}, false);
  const auto second = new_shot({{"dialogue", "好"}, {"characters", {"主角", "张三"}}}, false);
  const auto imported = new_shot({{"narration", "旁白"}, {"characters", {"路人"}}}, false);
  new_shot(ojson::object(), false);  // nothing to say
  // A finished speech row is what makes the batch pass over this shot as long as `overwrite` is
  // false.
  ASSERT_TRUE(insert_locked(app.state().db,
                            "INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'tts', 'done', "
                            "'storyboard_audios/own.mp3')",
                            imported));

  // Characters marked `__ai__` do not count as unconfigured; 张三 alone causes the refusal.
  auto refused = batch(false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AppErrorKind::VoiceNotConfigured);
  EXPECT_EQ(refused.error().text,
            "以下出场角色未在设定集配置音色：张三。前往设定集为角色配置音色可让同一角色声音一致。");
  // The voice check covers the whole chapter before the first request, so a refused batch costs no
  // speech.
  EXPECT_TRUE(spoken().empty());

  std::vector<std::int64_t> asked;
  // One pick fails and the other returns a padded name. The failure must not stop the batch and
  // must leave the mark in the row, while the successful pick is stored trimmed as `david`.
  auto outcome = batch(true, false, [&](AppState&, std::int64_t id) -> Result<std::string> {
    asked.push_back(id);
    if (id == villain) return fail(AppError::custom("chat down"));
    return std::string(" david ");
  });
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(outcome->skipped_shot_ids, std::vector<std::int64_t>{imported});
  EXPECT_EQ(asked, (std::vector<std::int64_t>{hero, villain}));  // main characters first
  EXPECT_EQ(text(fmt::format("SELECT voice_id FROM character WHERE id = {}", hero)), "david");
  EXPECT_EQ(text(fmt::format("SELECT voice_id FROM character WHERE id = {}", villain)), "__ai__");
  // The suffix is the shot's zero-based place in the batch, so files made in the same run have
  // different names.
  EXPECT_TRUE(tasks(first, "tts")[0]["result_path"].get<std::string>().ends_with("_0.mp3"));
  EXPECT_TRUE(tasks(second, "tts")[0]["result_path"].get<std::string>().ends_with("_1.mp3"));
  EXPECT_EQ(spoken().size(), 2u);

  auto everything = batch(true, true);
  ASSERT_TRUE(everything);
  EXPECT_TRUE(everything->skipped_shot_ids.empty());
  // Overwriting takes in the imported shot as well: 2 requests from the first run plus 3 from this
  // one make 5. The shot without words is still left out.
  EXPECT_EQ(spoken().size(), 5u);
}

TEST_F(Speech, NothingToSayAndACancelledBatch) {
  speech_provider();
  new_shot(ojson::object(), false);
  // The chapter has a shot, but none with words, which is an error and not an empty success.
  auto none = batch(true, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "本章没有可配音的分镜（需先有对白/旁白）");

  new_shot({{"dialogue", "一"}}, false);
  new_shot({{"dialogue", "二"}}, false);
  // The first shot's answer waits until the cancel has been sent.
  vendor.enqueue(ScriptedAnswer::text(200, "A1", "audio/mpeg").hold_before_head().on_path("/audio/speech"));
  // The batch blocks the test's own thread, so the cancel needs another one. It waits for the
  // first request, which places the cancel in the middle of the run, and frees the held answer
  // after the cancel has returned.
  std::thread canceller([&] {
    while (vendor.request_count() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ok("cancel_chapter_audios", {{"chapterId", chapter_}});
    vendor.release_holds();
  });
  auto outcome = batch(true, false);
  // The join comes before the assertions because a failing `ASSERT_TRUE` returns at once, and
  // destroying a thread that is still joinable ends the process.
  canceller.join();
  ASSERT_TRUE(outcome);
  // A cancel is not an error for the batch: the shot already under way is finished and stored, and
  // the second is never sent.
  EXPECT_EQ(spoken().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task WHERE kind = 'tts' AND status = 'done'"), 1);
}

TEST_F(Speech, ThePreviewSpeaksTheSampleWithoutARow) {
  speech_provider();
  vendor.set_speech_audio("SAMPLE");
  ojson url = ok("preview_tts_voice", {{"voice", "claire"}});
  // The audio comes back inside the reply as a data URL, so there is no file to look up and no row
  // to keep.
  EXPECT_EQ(url, "data:audio/mpeg;base64," + base64_encode("SAMPLE"));
  EXPECT_EQ(spoken().back()["input"], "你好，这是音色试听效果。");
  ok("preview_tts_voice", {{"voice", "claire"}, {"voiceStyle", "激动"}});
  EXPECT_EQ(spoken().back()["input"], "请用激动的语气说。<|endofprompt|>你好，这是音色试听效果。");
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
}

}  // namespace
}  // namespace quarnelle::testing
