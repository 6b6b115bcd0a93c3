#pragma once
// The text-to-speech client of the kit: one request (text, voice, format,
// emotion, speaking style) becomes audio bytes through one of three vendor
// families, chosen on every call from the endpoint and the model:
//   Volcano    the endpoint contains "openspeech": a JSON request whose answer
//              carries MP3 audio as Base64 (header "Authorization: Bearer;{key}")
//   Glm        an OpenAI-style {endpoint}/audio/speech with a model containing
//              "glm": raw WAV bytes
//   CosyVoice  every other OpenAI-style /audio/speech endpoint: raw bytes; the
//              only family that speaks the emotion and the style as an
//              instruction
// An endpoint of the Volcano Engine cloud platform ("volces.com") or with
// "/ark" has no speech service and is refused before anything is sent.
//
// Every failure is a MediaError with the user's Chinese text; vendor texts
// quoted in one have the key replaced by "***". A voice of another family left
// over after a change of vendor is replaced by the family's default with a
// warning (target "brenlow::media::tts").
//
// Thread-safety: stateless; each call builds its own client.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "brenlow/media/media_error.h"

namespace quarnelle::brenlow {

enum class TtsVendor { Volcano, Glm, CosyVoice };

struct TtsRequest {
  std::string text;     // sent untrimmed
  std::string voice;    // may be empty: the family's default
  std::string format;   // "mp3" or "wav"
  std::string emotion;  // a shot's emotion text; may be empty
  std::string style;    // a speaking style; may be empty
};

struct Prosody {
  double speed = 1.0;
  double loudness = 1.0;
  std::uint32_t emotion_scale = 4;
};

inline constexpr std::string_view kVolcanoDefaultVoice = "zh_female_meilinvyou_moon_bigtts";

// "happy", "sad", "angry", "surprise", "fear", "hate" by the first keyword
// family found in the trimmed text; none without one.
std::optional<std::string_view> emotion_id(std::string_view emotion);
// The Chinese label of the same id ("高兴", "悲伤", …).
std::optional<std::string_view> emotion_label(std::string_view emotion);
// Speed, loudness and emotion scale, tested anger first (see the table in
// speech_vendor.cpp); 1.0, 1.0, 4 without a keyword.
Prosody emotion_prosody(std::string_view emotion);

// "wav" when the lower-cased model contains "glm", else "mp3".
std::string tts_audio_format(std::string_view model);

// The audio bytes.
std::expected<std::string, MediaError> synthesize_speech(std::string_view api_key, std::string_view endpoint,
                                                         std::string_view model, std::string_view extra,
                                                         const TtsRequest& request);

}  // namespace quarnelle::brenlow
