#include "support/fake_vendor_speech.h"

#include "shared/base64.h"

namespace quarnelle::testing {

void FakeSpeechProtocols::set_audio(std::string bytes) {
  std::lock_guard guard(lock_);
  audio_ = std::move(bytes);
}

std::optional<ScriptedAnswer> FakeSpeechProtocols::answer(const std::string& method, const std::string& path,
                                                          const std::string& body) {
  if (method != "POST") return std::nullopt;
  std::string audio;
  {
    std::lock_guard guard(lock_);
    audio = audio_;
  }
  if (path.ends_with("/audio/speech")) {
    auto request = nlohmann::json::parse(body, nullptr, false);
    const bool wav = request.is_object() && request.value("response_format", "") == "wav";
    return ScriptedAnswer::text(200, audio, wav ? "audio/wav" : "audio/mpeg");
  }
  if (path.ends_with("/api/v1/tts"))
    return ScriptedAnswer::json(200, {{"reqid", "r"}, {"code", 3000}, {"message", "Success"}, {"data", base64_encode(audio)}});
  return std::nullopt;
}

}  // namespace quarnelle::testing
