/*
 * Turns text into audio bytes through one of two vendor protocols, chosen by searching the
 * endpoint address. The Volcano path wraps the text in a nested JSON body and decodes Base64 audio
 * from a JSON answer; the OpenAI-style path serves glm and CosyVoice models and takes the response
 * body itself as audio. Both validate the request first, replace voices that belong to another
 * vendor, and send through post_json, which handles non-2xx refusals. Emotion words are mapped by
 * two keyword tables that differ in order and content, so one word can get an id from one family
 * and a prosody from another.
 */
#include "brenlow/media/tts/speech_vendor.h"

#include <array>
#include <chrono>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/text.h"
#include "brenlow/protocol/vendor_text.h"
#include "shared/base64.h"
#include "shared/json_decode/record_reader.h"
#include "shared/logging.h"
#include "shared/strict_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;
using Audio = std::expected<std::string, MediaError>;

// Families are tried in table order and a keyword may match anywhere in the text, so the order
// decides mixed emotions: "悲愤" contains a keyword of both the sad and the angry family and becomes
// "sad".
struct EmotionFamily {
  std::initializer_list<std::string_view> keywords;
  std::string_view id;
  std::string_view label;
};

// The id (sent to Volcano) and the label (said to CosyVoice), first match.
const std::array<EmotionFamily, 6> kEmotionIds{{
    {{"开心", "高兴", "喜", "快乐"}, "happy", "高兴"},
    {{"悲", "难过", "伤心", "哭"}, "sad", "悲伤"},
    {{"怒", "愤", "生气"}, "angry", "愤怒"},
    {{"惊讶", "震惊", "吃惊"}, "surprise", "惊讶"},
    {{"恐", "惧", "害怕", "紧张"}, "fear", "恐惧"},
    {{"厌", "恶", "嫌"}, "hate", "厌恶"},
}};

// The values are speed, loudness and emotion scale. The angry family stands first here, so "悲愤"
// gets 1.1, 1.3 and 5 although its id is "sad". Words of the "hate" family have no entry and use
// the default Prosody.
struct ProsodyFamily {
  std::initializer_list<std::string_view> keywords;
  Prosody prosody;
};

// A different order and a different sad list (伤 alone) from the ids.
const std::array<ProsodyFamily, 5> kProsodies{{
    {{"怒", "愤", "生气"}, {1.1, 1.3, 5}},
    {{"悲", "难过", "伤", "哭"}, {0.9, 0.85, 4}},
    {{"恐", "惧", "害怕", "紧张"}, {1.1, 0.9, 4}},
    {{"惊讶", "震惊", "吃惊"}, {1.1, 1.15, 4}},
    {{"开心", "高兴", "喜", "快乐"}, {1.05, 1.1, 4}},
}};

// The GLM list is an allow-list: other names are replaced. The CosyVoice list below is used the
// other way round, to spot foreign names on the Volcano path.
constexpr std::array<std::string_view, 6> kGlmVoices{"tongtong",         "jieyu",           "tianmeng_shaonv",
                                                     "nuanyang_nvsheng", "jieshuo_nansheng", "jingdian_yueyu"};
constexpr std::array<std::string_view, 8> kCosyVoices{"alex", "benjamin", "charles", "david",
                                                      "anna", "bella",    "claire",  "diana"};

// Shown when the endpoint belongs to a product without speech synthesis; it names the two setups
// that work instead of letting the request fail at the vendor.
constexpr std::string_view kArkRefusal =
    "配音不能用火山方舟（ark）端点——方舟没有语音合成接口（TTS 属「火山语音」另一产品线）。请改用：① 火山语音："
    "在 设置 → 配音 用「字节豆包配音」预设重新添加，端点 https://openspeech.bytedance.com/api/v1/tts，填写 App "
    "ID、Cluster 与 Access Token；② 硅基流动：把当前供应商的端点改为 https://api.siliconflow.cn/v1，模型 "
    "FunAudioLLM/CosyVoice2-0.5B，并填写硅基流动的 Key";

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

std::unexpected<MediaError> failure(std::string text) { return std::unexpected(MediaError::message(std::move(text))); }
std::unexpected<MediaError> invalid(std::string text) {
  return std::unexpected(MediaError::invalid_param(std::move(text)));
}

auto tts_log() { return module_logger("brenlow::media::tts"); }

// `extra` as an object; anything else reads as no options.
Json parse_extra(std::string_view extra) {
  // Unparsable text and non-object JSON both end as an empty object, so bad options show up later
  // as a missing appid and not as a parse error. For a repeated key the last value counts.
  auto parsed = parse_strict_json(extra, last_repeated_key_wins());
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

std::string text_option(const Json& options, std::string_view key) {
  auto found = options.find(std::string(key));
  // A value of another type reads as empty: an appid stored as the number 123 is reported as not
  // configured, while "123" works.
  return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A body that failed to read is kept as a text beside the status, not raised at once, so each
// protocol can word that error itself.
struct Exchange {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> read_failure;
  std::string masked_body;  // for messages
};

// Sends one request with a client built for this call. The caller supplies the complete
// Authorization value because the two protocols format it differently.
std::expected<Exchange, MediaError> post_json(std::string url, std::string authorization, const Json& body) {
  auto client = build_endpoint_http_client();
  if (!client) return failure(fmt::format("HTTP 客户端初始化失败（请检查代理设置）: {}", client.error()));
  HttpRequest request("POST", std::move(url));
  request.header("Authorization", std::move(authorization));
  request.json_body(body.dump());
  auto response = client->send(std::move(request));
  if (!response) return failure(fmt::format("提交配音合成失败: {}", describe_transport_error(response.error())));
  Exchange out;
  out.status = response->status();
  auto text = response->read_text();
  if (text) {
    out.body = std::move(*text);
  } else {
    out.read_failure = text.error().description;
  }
  // Checked before any read failure is looked at, so a refusal is reported by its status even if
  // its body could not be read. The body is masked before it is cut to 300, so the cut cannot
  // split a key and hide it from the masking.
  if (out.status < 200 || out.status > 299) {
    out.masked_body = response->redact_credentials(to_valid_utf8(out.body));
    return std::unexpected(MediaError::message(
        fmt::format("配音合成 HTTP {}: {}", out.status, ellipsize_text(out.masked_body, 300))));
  }
  return out;
}

// The starting code of 0 is not the success code, so an answer that leaves it untouched is
// refused.
struct VolcTtsResponse {
  std::int64_t code = 0;
  std::optional<std::string> message;
  std::optional<std::string> data;
};

DecodeResult<VolcTtsResponse> decode_record(const Json& value, RecordTag<VolcTtsResponse>) {
  RecordReader reader(value, "VolcTtsResponse");
  VolcTtsResponse answer;
  reader.defaulted("code", answer.code);
  reader.optional("message", answer.message);
  reader.optional("data", answer.data);
  return reader.finish(std::move(answer));
}

// Decides whether the emotion fields may be sent for a voice. Case is ignored: "BV700_streaming"
// qualifies, "BV001_streaming" does not.
bool takes_volcano_emotion(std::string_view voice) {
  const std::string lower = ascii_lower(voice);
  return lower.ends_with("_bigtts") || lower.find("bv700") != std::string::npos ||
         lower.find("bv701") != std::string::npos;
}

Audio synthesize_volcano(std::string_view api_key, std::string_view endpoint, std::string_view extra,
                         const TtsRequest& request) {
  const Json options = parse_extra(extra);
  const std::string appid = text_option(options, "appid");
  // The cluster is optional and falls back to a default, while a blank appid is refused below.
  std::string cluster(trim_unicode_whitespace(text_option(options, "cluster")));
  if (cluster.empty()) cluster = "volcano_tts";
  // Both checks run before any network use and report InvalidParam; blank text is reported ahead
  // of a missing App ID.
  if (is_blank(request.text)) return invalid("配音文本为空");
  if (is_blank(appid)) return invalid("字节豆包配音需配置 App ID（设置 → 配音 → 添加时填写）");

  std::string voice(trim_unicode_whitespace(request.voice));
  if (voice.empty()) {
    voice = kVolcanoDefaultVoice;
  } else {
    // Catches a CosyVoice voice left over from a vendor switch. Only a whole name matches,
    // ignoring case: "Anna" is replaced by the default voice with a warning, "anna2" is sent as
    // given.
    const std::string lower = ascii_lower(voice);
    for (std::string_view cosy : kCosyVoices) {
      if (lower != cosy) continue;
      tts_log()->warn(
          "火山配音收到 CosyVoice 音色 '{}'（疑似切换供应商后旁白/角色音色残留），已回退大模型拟真音色；请在 "
          "设置→配音 改用火山音色",
          voice);
      voice = kVolcanoDefaultVoice;
      break;
    }
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Clamped so that a system clock set before 1970 cannot put a negative number into the request
  // id.
  const auto millis = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const std::string_view emotion = trim_unicode_whitespace(request.emotion);
  const Prosody prosody = emotion_prosody(emotion);

  Json app;
  app["appid"] = appid;
  app["token"] = std::string(api_key);
  app["cluster"] = cluster;
  Json audio;
  audio["voice_type"] = voice;
  audio["encoding"] = "mp3";
  audio["speed_ratio"] = prosody.speed;
  audio["loudness_ratio"] = prosody.loudness;
  // Speed and loudness apply to any voice, but the emotion fields need both a recognised id and a
  // voice that takes them. "忧伤" matches only the prosody table (伤), so it is spoken at speed 0.9
  // without an emotion field. The test uses the resolved voice, after any fallback.
  if (auto id = emotion_id(emotion); id && takes_volcano_emotion(voice)) {
    audio["enable_emotion"] = true;
    audio["emotion"] = *id;
    audio["emotion_scale"] = prosody.emotion_scale;
  }
  Json body;
  body["app"] = std::move(app);
  body["user"] = Json{{"uid", "quarnelle"}};
  body["audio"] = std::move(audio);
  body["request"] = Json{{"reqid", fmt::format("qn-{}", millis)}, {"text", request.text}, {"operation", "query"}};

  // The endpoint is used as configured apart from trimming; no path is added. The header has a
  // semicolon after "Bearer", unlike the OpenAI-style one.
  auto answer = post_json(std::string(trim_unicode_whitespace(endpoint)), fmt::format("Bearer;{}", api_key), body);
  if (!answer) return std::unexpected(answer.error());
  if (answer->read_failure) return failure(fmt::format("解析配音响应失败: {}", *answer->read_failure));
  auto parsed = parse_strict_json(answer->body);
  if (!parsed) return failure(fmt::format("解析配音响应失败: {}", parsed.error().text));
  auto decoded = decode_record(*parsed, RecordTag<VolcTtsResponse>{});
  if (!decoded) return failure(fmt::format("解析配音响应失败: {}", decoded.error()));
  // A 2xx status is not enough: the body has its own code, and only 3000 counts as success.
  // post_json masks only refused bodies, so the vendor message quoted here has to be masked
  // separately.
  if (decoded->code != 3000)
    return failure(fmt::format("配音合成失败(code {}): {}", decoded->code,
                               mask_secrets(decoded->message.value_or(""), {std::string(api_key)})));
  if (!decoded->data || decoded->data->empty()) return failure("配音响应未返回音频数据");
  auto bytes = base64_decode(*decoded->data);
  if (!bytes) return failure(fmt::format("配音音频 base64 解码失败: {}", bytes.error().text));
  // Distinct from the check on the encoded text above: non-empty text could still decode to no
  // bytes.
  if (bytes->empty()) return failure("配音合成返回空音频");
  return std::move(*bytes);
}

// Returns a name from the GLM list. An empty request gets the default silently, an unknown one
// gets it with a warning. The comparison is case-sensitive.
std::string glm_voice(std::string_view requested) {
  const std::string voice(trim_unicode_whitespace(requested));
  if (voice.empty()) return "tongtong";
  for (std::string_view known : kGlmVoices)
    if (voice == known) return voice;
  tts_log()->warn("glm-tts 配音收到非 glm 音色 '{}'（疑似切换供应商后残留），已回退 tongtong；请在 设置→配音 改用 glm 音色",
                  voice);
  return "tongtong";
}

std::string cosyvoice_voice(std::string_view model_text, std::string_view requested) {
  const std::string model(trim_unicode_whitespace(model_text));
  const std::string voice(trim_unicode_whitespace(requested));
  // CosyVoice voices are addressed as "{model}:{voice}", so even the default needs the model in
  // front.
  if (voice.empty()) return fmt::format("{}:alex", model);
  const std::string lower = ascii_lower(voice);
  // Volcano naming patterns are tested before the colon check, so a leftover Volcano voice falls
  // back to alex and is not joined to the model.
  if (lower.starts_with("bv") || lower.ends_with("_streaming") || lower.ends_with("_bigtts")) {
    tts_log()->warn(
        "CosyVoice 配音收到火山音色 '{}'（疑似切换供应商后旁白/角色音色残留），已回退 alex；请在 设置→配音 改用 "
        "CosyVoice 音色",
        voice);
    return fmt::format("{}:alex", model);
  }
  // A name with a colon is taken as already complete and sent unchanged; a bare "anna" with model
  // "M" becomes "M:anna".
  if (voice.find(':') != std::string::npos) return voice;
  return fmt::format("{}:{}", model, voice);
}

Audio synthesize_openai_style(TtsVendor vendor, std::string_view api_key, std::string_view endpoint,
                              std::string_view model, const TtsRequest& request) {
  if (is_blank(request.text)) return invalid("配音文本为空");
  const bool glm = vendor == TtsVendor::Glm;
  // GLM gets wav whatever the request asks for, which agrees with tts_audio_format. For CosyVoice
  // a blank format means mp3 and any other value is sent as given.
  std::string format = glm ? "wav" : is_blank(request.format) ? "mp3" : request.format;
  std::string voice = glm ? glm_voice(request.voice) : cosyvoice_voice(model, request.voice);
  const std::string_view emotion = trim_unicode_whitespace(request.emotion);
  const std::string_view style = trim_unicode_whitespace(request.style);
  // Left empty for GLM, which switches off both the spoken instruction and the speed field below.
  const auto label = glm ? std::nullopt : emotion_label(emotion);
  std::string instruction;
  // The tone is requested in words: style "温柔" with emotion "开心" gives "请用温柔、高兴的语气说。", using the
  // family's label and not the caller's word. With neither, the instruction stays empty.
  if (!glm) {
    if (!style.empty() && label) {
      instruction = fmt::format("请用{}、{}的语气说。", style, *label);
    } else if (!style.empty()) {
      instruction = fmt::format("请用{}的语气说。", style);
    } else if (label) {
      instruction = fmt::format("请用{}的语气说。", *label);
    }
  }
  Json body;
  body["model"] = std::string(model);
  // The marker separates the instruction from the text to be spoken; without an instruction the
  // text goes out alone, with no marker.
  body["input"] = instruction.empty() ? request.text : fmt::format("{}<|endofprompt|>{}", instruction, request.text);
  body["voice"] = voice;
  body["response_format"] = format;
  // Speed depends on the label table first: "忧伤" has a prosody but no label, so no speed is sent
  // for it.
  if (label) body["speed"] = emotion_prosody(emotion).speed;

  std::string url = trim_trailing_slashes(endpoint);
  if (!url.ends_with("/audio/speech")) url += "/audio/speech";
  auto answer = post_json(std::move(url), fmt::format("Bearer {}", api_key), body);
  if (!answer) return std::unexpected(answer.error());
  if (answer->read_failure) return failure(fmt::format("读取配音音频字节失败: {}", *answer->read_failure));
  // The body is the audio itself, not JSON, so emptiness is the only check made on it.
  if (answer->body.empty()) return failure("配音合成返回空音频");
  return std::move(answer->body);
}

}  // namespace

// Blank or unmatched text yields no value, which callers take as "send no emotion". The returned
// view points into the static table.
std::optional<std::string_view> emotion_id(std::string_view emotion) {
  const std::string_view text = trim_unicode_whitespace(emotion);
  if (text.empty()) return std::nullopt;
  for (const auto& family : kEmotionIds)
    if (contains_any(text, family.keywords)) return family.id;
  return std::nullopt;
}

std::optional<std::string_view> emotion_label(std::string_view emotion) {
  const std::string_view text = trim_unicode_whitespace(emotion);
  if (text.empty()) return std::nullopt;
  for (const auto& family : kEmotionIds)
    if (contains_any(text, family.keywords)) return family.label;
  return std::nullopt;
}

// Always yields usable values: blank or unmatched text gets the default Prosody, so callers need
// no special case.
Prosody emotion_prosody(std::string_view emotion) {
  const std::string_view text = trim_unicode_whitespace(emotion);
  if (!text.empty())
    for (const auto& family : kProsodies)
      if (contains_any(text, family.keywords)) return family.prosody;
  return Prosody{};
}

// Uses the same "glm" test as the vendor choice in synthesize_speech; the two must stay in step,
// or the announced format would no longer match the audio.
std::string tts_audio_format(std::string_view model) {
  return ascii_lower(model).find("glm") != std::string::npos ? "wav" : "mp3";
}

std::expected<std::string, MediaError> synthesize_speech(std::string_view api_key, std::string_view endpoint,
                                                         std::string_view model, std::string_view extra,
                                                         const TtsRequest& request) {
  // The whole address is searched, path included, which is how "/ark" can match. The order
  // matters: an address containing "openspeech" goes to Volcano before the refusal is considered,
  // and whatever matches neither is treated as OpenAI style, with the model name choosing between
  // GLM and CosyVoice.
  const std::string host = ascii_lower(endpoint);
  if (host.find("openspeech") != std::string::npos) return synthesize_volcano(api_key, endpoint, extra, request);
  if (host.find("volces.com") != std::string::npos || host.find("/ark") != std::string::npos)
    return invalid(std::string(kArkRefusal));
  const TtsVendor vendor = ascii_lower(model).find("glm") != std::string::npos ? TtsVendor::Glm : TtsVendor::CosyVoice;
  return synthesize_openai_style(vendor, api_key, endpoint, model, request);
}

}  // namespace quarnelle::brenlow
