#pragma once
// Whether a vendor configuration works: the connection tests (a one-message
// chat "ping" for chat providers, the endpoint check for the other kinds) and
// the model listing of the provider form. Nothing is stored or accounted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/client/model_probe.h"
#include "brenlow/protocol/chat.h"
#include "database/database.h"
#include "shared/app_error.h"
#include "shared/key_cipher.h"
#include "shared/record_fields.h"

namespace quarnelle {

// [{"user", "ping"}], sent with temperature 0 and at most 16 output tokens.
std::vector<brenlow::ChatMessage> build_ping_messages();

// Tests the values typed into the provider form.
Status test_provider_config(const std::string& endpoint, const std::string& model, const std::string& api_key,
                            const std::string& kind);
// Tests a stored provider.
Status test_provider_connection(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id);
// Tests the provider of an unprotected share with the form's endpoint, model and protocol.
Status test_provider_share(const std::string& share, const std::string& endpoint, const std::string& model,
                           const std::string& protocol);

struct FetchModelsOutcome {
  bool ok = false;
  std::vector<std::string> models;
  std::uint32_t latency_ms = 0;
  std::optional<brenlow::VerifyError> error;
};

}  // namespace quarnelle

// Its error is written twice: as the VerifyError JSON and as its text.
QN_RECORD_FIELDS(quarnelle::FetchModelsOutcome, field("ok", &R::ok), field("models", &R::models),
                 field("latencyMs", &R::latency_ms),
                 written(
                     "error",
                     +[](const R& outcome) -> std::optional<nlohmann::ordered_json> {
                       if (!outcome.error) return std::nullopt;
                       return quarnelle::brenlow::serialize_verify_error(*outcome.error);
                     }),
                 written(
                     "message", +[](const R& outcome) -> std::optional<std::string> {
                       if (!outcome.error) return std::nullopt;
                       return quarnelle::brenlow::format_verify_error(*outcome.error);
                     }));

namespace quarnelle {

// ok, models, latencyMs, error (VerifyError JSON or null), message (its text or null).
void to_json(nlohmann::ordered_json& out, const FetchModelsOutcome& outcome);

// Lists an endpoint's models with the typed key, or the stored key of `id`
// when the typed one is blank. InvalidInput "请先填写 API 端点"; a stored key
// goes only to its provider's stored endpoint (another endpoint: InvalidInput
// "端点与已保存的不同，请先填写 API Key 再获取模型列表", nothing is sent); a
// listing failure is reported inside the outcome, with the key masked as
// "***" in any vendor text.
Result<FetchModelsOutcome> fetch_provider_models(database::Database& db, const KeyCipher& cipher,
                                                 std::optional<std::int64_t> provider_id, const std::string& endpoint,
                                                 const std::string& api_key, const std::string& kind,
                                                 const std::string& protocol);

}  // namespace quarnelle
