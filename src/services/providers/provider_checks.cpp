/*
 * Tries out vendor configurations by contacting the vendor. Form values, a stored row or a share
 * string are each reduced to an endpoint, a key and, for chat, a model. Chat configurations then
 * go through send_ping, the other kinds through the kit's endpoint check, and the model listing
 * through the kit's probe. Form and share input is checked for blanks first, so an incomplete form
 * is answered without a request.
 */
#include "services/providers/provider_checks.h"

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/provider_protocol.h"
#include "brenlow/share/share_string.h"
#include "services/providers/chat_provider.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_queries.h"
#include "services/providers/provider_store.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// Endpoints compared as the user sees them: surrounding blanks and trailing
// slashes do not count.
std::string_view comparable_endpoint(std::string_view endpoint) {
  // Blanks go first, since a trailing blank would hide the slash from ends_with: " host/v1// "
  // becomes "host/v1". The result is a view into the caller's text, and letter case still counts
  // as a difference.
  endpoint = trim_unicode_whitespace(endpoint);
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return endpoint;
}

// A stored key is sent only to its provider's stored endpoint: a form whose
// endpoint was changed must carry its own key, or a page (or a tool) could
// send the stored key to any address.
Status require_stored_endpoint(database::Database& db, std::int64_t provider_id, std::string_view endpoint) {
  // The lock covers this load only. A provider that no longer exists fails the test below and is
  // refused like a changed endpoint.
  QN_TRY(auto provider, db.with_lock(load_api_provider, provider_id));
  if (provider && comparable_endpoint(provider->endpoint) == comparable_endpoint(endpoint)) return {};
  return fail(AppError::invalid_input("端点与已保存的不同，请先填写 API Key 再获取模型列表"));
}

// Passes when chat_complete returns without an error; a vendor or transport failure goes back to
// the caller as it is.
Status send_ping(brenlow::ChatProviderConfig config) {
  QN_TRY(auto answer, brenlow::chat_complete(config, build_ping_messages(), 0.0f, 16));
  (void)answer;  // any answer passes
  return {};
}

}  // namespace

std::vector<brenlow::ChatMessage> build_ping_messages() { return {{"user", "ping"}}; }

// The endpoint and key are needed for every kind, but the model is asked for only after the
// non-chat kinds have left, as their endpoint check takes none.
Status test_provider_config(const std::string& endpoint, const std::string& model, const std::string& api_key,
                            const std::string& kind) {
  if (is_blank(endpoint)) return fail(AppError::invalid_input("请先填写 API 端点"));
  if (is_blank(api_key)) return fail(AppError::invalid_input("请先填写 API Key 再测试"));
  if (kind != "chat") return brenlow::verify_provider_endpoint(endpoint, api_key);
  if (is_blank(model)) return fail(AppError::invalid_input("请先填写模型名"));
  // The form has no stored extra settings, so "{}" stands in and the endpoint alone decides the
  // protocol.
  return send_ping(
      {endpoint, model, api_key, brenlow::is_anthropic_provider("{}", endpoint), brenlow::build_chat_http_client()});
}

// Loading the row first gives NotFound for an unknown id and tells which path to take. For chat,
// endpoint and key are left to resolve_chat_provider; the other kinds check both here.
Status test_provider_connection(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id) {
  QN_TRY(auto provider, get_api_provider(db, provider_id));
  if (provider.kind == "chat") {
    QN_TRY(auto config, resolve_chat_provider(db, cipher, provider_id));
    return send_ping(std::move(config));
  }
  if (is_blank(provider.endpoint)) return fail(AppError::invalid_input("该供应商未配置端点"));
  QN_TRY(auto key, decrypt_provider_api_key(db, cipher, provider_id));
  // None means the key column is null, as the row itself was found above.
  if (!key) return fail(AppError::invalid_input("该供应商尚未配置 API Key"));
  return brenlow::verify_provider_endpoint(provider.endpoint, *key);
}

// The form's endpoint wins and a blank one falls back to the share's. The model has no such
// fallback: a chat test with a blank model is refused even when the share names one.
Status test_provider_share(const std::string& share, const std::string& endpoint, const std::string& model,
                           const std::string& protocol) {
  QN_TRY(auto record, brenlow::decode_provider_share(share, std::nullopt));
  std::string key(trim_unicode_whitespace(record.api_key.value_or("")));
  if (key.empty()) return fail(AppError::invalid_input("分享串不含 API Key，无法测试"));
  std::string chosen_endpoint(trim_unicode_whitespace(endpoint));
  if (chosen_endpoint.empty()) chosen_endpoint = trim_unicode_whitespace(record.endpoint);
  if (chosen_endpoint.empty()) return fail(AppError::invalid_input("请填写 API 端点再测试"));
  if (record.kind != "chat") return brenlow::verify_provider_endpoint(chosen_endpoint, key);
  std::string chosen_model(trim_unicode_whitespace(model));
  if (chosen_model.empty()) return fail(AppError::invalid_input("请填写模型名再测试"));
  auto style = brenlow::parse_share_protocol(protocol);
  // A recognised protocol from the form settles the style; otherwise it is worked out from the
  // endpoint.
  bool anthropic =
      style ? *style == brenlow::ShareProtocol::Anthropic : brenlow::is_anthropic_provider("{}", chosen_endpoint);
  return send_ping({chosen_endpoint, chosen_model, key, anthropic, brenlow::build_chat_http_client()});
}

void to_json(nlohmann::ordered_json& out, const FetchModelsOutcome& outcome) { write_record_json(out, outcome); }

Result<FetchModelsOutcome> fetch_provider_models(database::Database& db, const KeyCipher& cipher,
                                                 std::optional<std::int64_t> provider_id, const std::string& endpoint,
                                                 const std::string& api_key, const std::string& kind,
                                                 const std::string& protocol) {
  std::string key = api_key;
  bool key_is_stored = false;
  // A typed key is used as it stands and may go to any endpoint. Only a blank one makes the stored
  // key eligible, and key_is_stored remembers that for the endpoint check below.
  if (is_blank(api_key)) {
    key.clear();
    if (provider_id) {
      QN_TRY(auto stored, decrypt_provider_api_key(db, cipher, *provider_id));
      // A provider without a key leaves this empty and the flag false, so the probe still runs,
      // with an empty key.
      key = stored.value_or("");
      key_is_stored = stored.has_value();
    }
  }
  if (is_blank(endpoint)) return fail(AppError::invalid_input("请先填写 API 端点"));
  // Has to come before the probe, which sends the key. The flag is set only where provider_id has
  // a value, so the dereference holds.
  if (key_is_stored) QN_CHECK(require_stored_endpoint(db, *provider_id, endpoint));
  // Any protocol text other than the Anthropic one, an unrecognised one included, is probed as
  // OpenAI compatible; the endpoint is not consulted.
  auto style = brenlow::parse_share_protocol(protocol) == brenlow::ShareProtocol::Anthropic
                   ? brenlow::ProviderProtocol::Anthropic
                   : brenlow::ProviderProtocol::OpenAiCompatible;
  auto probe = brenlow::probe_provider_models(endpoint, key, style);
  FetchModelsOutcome outcome;
  // A failed probe is still a successful Result, with ok left false; Result errors are kept for
  // bad input, the database and decryption.
  if (!probe) {
    outcome.error = probe.error();
    return outcome;
  }
  outcome.ok = true;
  // The probe sorts the listing into two lists; a chat form gets the first, every other kind the
  // second.
  outcome.models = kind == "chat" ? std::move(probe->models) : std::move(probe->other_models);
  outcome.latency_ms = probe->latency_ms;
  return outcome;
}

}  // namespace quarnelle
