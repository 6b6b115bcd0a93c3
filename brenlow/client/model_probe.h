#pragma once
// The model probe: one GET of the endpoint's model list that both lists the
// models and tests the endpoint and key, with a precise diagnosis on failure.
// Probes share one process-wide client (connect 10 s, whole request 20 s),
// built on first use; they may run concurrently. Nothing is retried or logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/client/http_client.h"
#include "brenlow/protocol/chat_protocol.h"
#include "shared/app_error.h"

namespace quarnelle::brenlow {

namespace verify {
struct AuthFailed {
  std::string detail;
};
struct NotFound {
  std::string requested_url;
  std::optional<std::string> suggested_url;
};
struct Unreachable {
  bool proxy_hint = false;
};
struct ModelNotFound {
  std::vector<std::string> available;
};
struct ProtocolMismatch {
  ProviderProtocol expect = ProviderProtocol::OpenAiCompatible;
};
struct MissingExtraField {
  std::string key;
};
struct Malformed {
  std::string detail;
};
}  // namespace verify

using VerifyError = std::variant<verify::AuthFailed, verify::NotFound, verify::Unreachable, verify::ModelNotFound,
                                 verify::ProtocolMismatch, verify::MissingExtraField, verify::Malformed>;

// The text shown to the user ("鉴权失败（...）：{detail}", "端点不存在：{url}", ...).
std::string format_verify_error(const VerifyError& error);
// {"code": ..., fields...}.
nlohmann::ordered_json serialize_verify_error(const VerifyError& error);

struct ModelLimit {
  std::string id;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_output;
};

struct ProbeResult {
  std::vector<std::string> models;        // chat models (or every id when none is one)
  std::vector<std::string> other_models;  // the ids the chat filter removed
  std::vector<ModelLimit> model_limits;
  std::uint32_t latency_ms = 0;
};

// False for embeddings, speech, image and video models and the like.
bool is_chat_model(std::string_view id);

// Context window and output limit stated by one model-list entry.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> read_model_limits(const nlohmann::ordered_json& entry);

std::expected<ProbeResult, VerifyError> probe_provider_models(std::string_view base_url, std::string_view api_key,
                                                              ProviderProtocol protocol);
// The same with a given client (tests shorten the time-outs this way).
std::expected<ProbeResult, VerifyError> probe_provider_models_with(const HttpClient& client,
                                                                   std::string_view base_url,
                                                                   std::string_view api_key,
                                                                   ProviderProtocol protocol);

// The pass-or-fail test of providers that are not chat providers: a Volcano
// speech endpoint is judged by its shape without a request, any other endpoint
// by a probe. Failure: Custom "连接测试失败：{}" or the speech endpoint hint.
quarnelle::Status verify_provider_endpoint(std::string_view endpoint, std::string_view api_key);

// The Volcano Engine speech endpoint named in the shape hint.
inline constexpr std::string_view volcano_speech_endpoint = "https://openspeech.bytedance.com/api/v1/tts";

// Error of the package's image, video and speech adapters.
struct MediaError {
  enum class Kind { InvalidParam, Failed };
  Kind kind = Kind::Failed;
  std::string text;
  static MediaError client_init_failed(std::string_view reason);
  // "参数无效: {}" or the text itself.
  std::string display() const;
};

}  // namespace quarnelle::brenlow
