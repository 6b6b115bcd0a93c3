#pragma once
// The text-to-speech protocols of FakeVendor (see fake_vendor.h), answered by
// default when no scripted answer applies:
//   POST …/audio/speech  OpenAI style (GLM, CosyVoice): the audio's bytes
//                        (audio/wav when the body asks "response_format":
//                        "wav", else audio/mpeg)
//   POST …/api/v1/tts    Volcano speech: {"code":3000,"message":"Success",
//                        "data": Base64 of the audio}
//
// Thread-safety: all members may be called from any thread.

#include <mutex>
#include <optional>
#include <string>

#include "support/fake_vendor.h"

namespace quarnelle::testing {

class FakeSpeechProtocols {
 public:
  std::optional<ScriptedAnswer> answer(const std::string& method, const std::string& path, const std::string& body);
  void set_audio(std::string bytes);

 private:
  mutable std::mutex lock_;
  std::string audio_ = "ID3-fake-audio";
};

}  // namespace quarnelle::testing
