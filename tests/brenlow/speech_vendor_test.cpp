// The text-to-speech adapter against the fake vendor on loopback: which
// family speaks, the request bytes of each (voices, instructions, prosody),
// the answers and refusals, and the emotion tables.

#include <gtest/gtest.h>

#include "brenlow/media/tts/speech_vendor.h"
#include "shared/base64.h"
#include "support/fake_vendor.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// The blanks around "cl" are deliberate: the request below must carry the trimmed cluster name.
constexpr std::string_view kVolcExtra = R"({"appid":"app-1","cluster":" cl "})";

// The parameters run in another order than the members of TtsRequest: format comes last here
// because few cases set it, but is passed third.
TtsRequest say(std::string text, std::string voice = "", std::string emotion = "", std::string style = "",
               std::string format = "mp3") {
  return TtsRequest{std::move(text), std::move(voice), std::move(format), std::move(emotion), std::move(style)};
}

TEST(SpeechEmotions, IdsLabelsAndProsodyFollowTheirOwnOrders) {
  struct Case {
    std::string text;
    std::optional<std::string_view> id;
    double speed, loudness;
    std::uint32_t scale;
  };
  // Columns are the text, its id, speed, loudness and scale. The words are found inside longer
  // text, as in "很生气". An id and a prosody are independent: "受伤" has no id but is still slowed to
  // 0.9, while "嫌弃" has the id "hate" and neutral values.
  const std::vector<Case> cases = {
      {"很生气", "angry", 1.1, 1.3, 5},
      {" 高兴得哭了 ", "happy", 0.9, 0.85, 4},  // the id tests joy first, the prosody sadness
      {"受伤", std::nullopt, 0.9, 0.85, 4},
      {"紧张", "fear", 1.1, 0.9, 4},
      {"震惊", "surprise", 1.1, 1.15, 4},
      {"嫌弃", "hate", 1.0, 1.0, 4},
      {"平静", std::nullopt, 1.0, 1.0, 4},
      {"", std::nullopt, 1.0, 1.0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(emotion_id(c.text), c.id);
    Prosody p = emotion_prosody(c.text);
    EXPECT_DOUBLE_EQ(p.speed, c.speed);
    EXPECT_DOUBLE_EQ(p.loudness, c.loudness);
    EXPECT_EQ(p.emotion_scale, c.scale);
  }
  // A synonym is mapped to one fixed label. The instruction texts in the next test rely on it: the
  // emotion "开心" is sent as "高兴".
  EXPECT_EQ(emotion_label("开心"), "高兴");
  // The model name is matched without regard to case.
  EXPECT_EQ(tts_audio_format("GLM-TTS"), "wav");
  EXPECT_EQ(tts_audio_format("FunAudioLLM/CosyVoice2-0.5B"), "mp3");
}

TEST(SpeechOpenAiStyle, VoicesInstructionsAndFormatsPerFamily) {
  struct Case {
    std::string model;
    TtsRequest request;
    std::string body;
  };
  // For the cosy models, style and then emotion label form an instruction placed before the text,
  // which keeps its own blanks. A plain voice gets the model as prefix, "speech:own:1" passes
  // unchanged, and an unknown or empty voice becomes alex. speed appears when the emotion changes
  // it, such as 1.05 for "开心". glm-tts ignores style and emotion, replaces "alex" by tongtong and
  // asks for wav even when mp3 is requested.
  const std::vector<Case> cases = {
      {"FunAudioLLM/CosyVoice2-0.5B", say("你好", "anna", "开心", "傲娇"),
       R"({"model":"FunAudioLLM/CosyVoice2-0.5B","input":"请用傲娇、高兴的语气说。<|endofprompt|>你好",)"
       R"("voice":"FunAudioLLM/CosyVoice2-0.5B:anna","response_format":"mp3","speed":1.05})"},
      {"cosy", say("你好", "BV001_streaming", "", "温柔"),
       R"({"model":"cosy","input":"请用温柔的语气说。<|endofprompt|>你好","voice":"cosy:alex","response_format":"mp3"})"},
      {"cosy", say(" 你好 ", "speech:own:1", "难过", "", ""),
       R"({"model":"cosy","input":"请用悲伤的语气说。<|endofprompt|> 你好 ","voice":"speech:own:1",)"
       R"("response_format":"mp3","speed":0.9})"},
      {"cosy", say("你好"), R"({"model":"cosy","input":"你好","voice":"cosy:alex","response_format":"mp3"})"},
      {"glm-tts", say("你好", "alex", "开心", "傲娇", "mp3"),
       R"({"model":"glm-tts","input":"你好","voice":"tongtong","response_format":"wav"})"},
      {"glm-tts", say("你好", "jieyu"), R"({"model":"glm-tts","input":"你好","voice":"jieyu","response_format":"wav"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A fresh vendor for each case, so the last request can only be the one this case sent.
    FakeVendor vendor;
    vendor.set_speech_audio("AUDIO");
    auto audio = synthesize_speech("sk-tts", vendor.url("/v1/"), c.model, "", c.request);
    ASSERT_TRUE(audio) << audio.error().text;
    EXPECT_EQ(*audio, "AUDIO");
    auto sent = vendor.last_request();
    EXPECT_EQ(sent.path, "/v1/audio/speech");
    // Compared byte for byte, so the order of members and the absence of unused ones matter too.
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-tts");
  }
}

TEST(SpeechVolcano, TheJsonRequestCarriesAppTokenVoiceAndEmotion) {
  FakeVendor vendor;
  vendor.set_speech_audio("MP3DATA");
  // The path of the endpoint selects this family: the model is "volcano" in the first call and "v"
  // in the second, and both give the same request shape.
  const std::string endpoint = vendor.url("/openspeech/api/v1/tts");
  auto audio = synthesize_speech("tok", endpoint, "volcano", kVolcExtra, say("台词", "BV700_streaming", "很生气"));
  ASSERT_TRUE(audio) << audio.error().text;
  EXPECT_EQ(*audio, "MP3DATA");
  auto sent = vendor.last_request();
  // This family writes a semicolon where the usual header has a space. The token is repeated in
  // the app member of the body.
  EXPECT_EQ(sent.header("authorization"), "Bearer;tok");
  Json body = sent.json();
  EXPECT_EQ(body["app"].dump(), R"({"appid":"app-1","token":"tok","cluster":"cl"})");
  EXPECT_EQ(body["user"].dump(), R"({"uid":"quarnelle"})");
  // The numbers are the prosody of "很生气" from the emotion table above: speed 1.1, loudness 1.3,
  // scale 5.
  EXPECT_EQ(body["audio"].dump(), R"({"voice_type":"BV700_streaming","encoding":"mp3","speed_ratio":1.1,)"
                                  R"("loudness_ratio":1.3,"enable_emotion":true,"emotion":"angry","emotion_scale":5})");
  // Just the prefix is checked, since the rest of the id is not fixed by the request.
  EXPECT_TRUE(body["request"]["reqid"].get<std::string>().starts_with("qn-"));
  EXPECT_EQ(body["request"]["text"], "台词");
  EXPECT_EQ(body["request"]["operation"], "query");
  EXPECT_EQ(sent.json_keys(), (std::vector<std::string>{"app", "user", "audio", "request"}));

  // Created before the second call so that it catches the warning which that call logs.
  LogCapture log("brenlow::media::tts");
  // A blank cluster falls back to volcano_tts, and the CosyVoice voice "Alex" is replaced by a
  // default voice. "平静" has no emotion id, so the three emotion members are missing from the audio
  // object.
  ASSERT_TRUE(synthesize_speech("tok", endpoint, "v", R"({"appid":"a","cluster":"  "})",
                                say("x", "Alex", "平静")));
  body = vendor.last_request().json();
  EXPECT_EQ(body["app"]["cluster"], "volcano_tts");
  EXPECT_EQ(body["audio"].dump(), R"({"voice_type":"zh_female_meilinvyou_moon_bigtts","encoding":"mp3",)"
                                  R"("speed_ratio":1.0,"loudness_ratio":1.0})");
  // Exactly one message, for the replaced voice; the cluster fallback stays silent.
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("火山配音收到 CosyVoice 音色 'Alex'")) << log.messages()[0];
}

TEST(SpeechRefusals, ConfigurationAndAnswerFailuresHaveTheirTexts) {
  FakeVendor vendor;
  const std::string volc = vendor.url("/openspeech/api/v1/tts");
  struct Case {
    std::string endpoint, model, extra;
    TtsRequest request;
    // Empty when the case should fail without a scripted reply: before sending, or because the
    // connection itself fails.
    std::optional<ScriptedAnswer> answer;
    MediaError::Kind kind;
    std::string text;  // the start of the message
  };
  // The first four rows are refused for their settings, including an ark endpoint known by its
  // path alone. In the replies, code 3000 passes the code check and then fails on empty or
  // undecodable data, while an empty object reads as code 0 with no message. An error body of 500
  // characters is cut to 300 plus an ellipsis.
  const std::vector<Case> cases = {
      {"https://ark.cn-beijing.volces.com/api/v3", "m", "", say("x"), std::nullopt, MediaError::Kind::InvalidParam,
       "配音不能用火山方舟（ark）端点——方舟没有语音合成接口（TTS 属「火山语音」另一产品线）。请改用："},
      {vendor.url("/ark/v1"), "m", "", say("x"), std::nullopt, MediaError::Kind::InvalidParam, "配音不能用火山方舟"},
      {vendor.url("/v1"), "cosy", "", say("  "), std::nullopt, MediaError::Kind::InvalidParam, "配音文本为空"},
      {volc, "v", "not json", say("x"), std::nullopt, MediaError::Kind::InvalidParam,
       "字节豆包配音需配置 App ID（设置 → 配音 → 添加时填写）"},
      {volc, "v", std::string(kVolcExtra), say("x"), ScriptedAnswer::json(200, {{"code", 3000}, {"data", ""}}),
       MediaError::Kind::Message, "配音响应未返回音频数据"},
      {volc, "v", std::string(kVolcExtra), say("x"), ScriptedAnswer::json(200, Json::object()),
       MediaError::Kind::Message, "配音合成失败(code 0): "},
      {volc, "v", std::string(kVolcExtra), say("x"), ScriptedAnswer::json(200, {{"code", 3001}, {"message", "bad"}}),
       MediaError::Kind::Message, "配音合成失败(code 3001): bad"},
      {volc, "v", std::string(kVolcExtra), say("x"), ScriptedAnswer::json(200, {{"code", 3000}, {"data", "@@"}}),
       MediaError::Kind::Message, "配音音频 base64 解码失败: "},
      {volc, "v", std::string(kVolcExtra), say("x"), ScriptedAnswer::text(200, "nope"), MediaError::Kind::Message,
       "解析配音响应失败: "},
      {vendor.url("/v1"), "cosy", "", say("x"), ScriptedAnswer::text(500, std::string(500, 'e')),
       MediaError::Kind::Message, "配音合成 HTTP 500: " + std::string(300, 'e') + "…"},
      {vendor.url("/v1"), "cosy", "", say("x"), ScriptedAnswer::text(200, ""), MediaError::Kind::Message,
       "配音合成返回空音频"},
      {"http://127.0.0.1:1/v1", "cosy", "", say("x"), std::nullopt, MediaError::Kind::Message,
       "提交配音合成失败: 连接失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.answer) vendor.enqueue(*c.answer);
    // Drops the requests recorded by earlier cases but not the answer queued just above, so the
    // count below belongs to this case.
    vendor.clear_requests();
    auto audio = synthesize_speech("sk", c.endpoint, c.model, c.extra, c.request);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().kind, c.kind);
    // A prefix is enough, because several messages end in detail from the parser or the transport.
    EXPECT_TRUE(audio.error().text.starts_with(c.text)) << audio.error().text;
    // Refusals for bad settings must happen before anything is sent.
    if (c.kind == MediaError::Kind::InvalidParam) {
      EXPECT_EQ(vendor.request_count(), 0u);
    }
  }
}

TEST(SpeechUrls, TheSpeechPathIsAppendedOnce) {
  FakeVendor vendor;
  // The base URL already ends in the speech path, with a slash behind it. Appending without
  // looking would request /v1/audio/speech/audio/speech.
  ASSERT_TRUE(synthesize_speech("k", vendor.url("/v1/audio/speech/"), "cosy", "", say("x")));
  EXPECT_EQ(vendor.last_request().path, "/v1/audio/speech");
}

}  // namespace
