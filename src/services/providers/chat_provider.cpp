/*
 * Picks a chat provider and gathers what a client needs to call it. A task passes an id or none;
 * the id is settled first and then resolved into endpoint, model, decrypted key, protocol flag and
 * HTTP client, stopping at the first part that is missing.
 */
#include "services/providers/chat_provider.h"

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/provider_protocol.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_store.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::int64_t> find_chat_provider(database::Database& db) {
  QN_TRY(auto id, find_active_provider_id(db, "chat"));
  if (!id) return fail(AppError::provider_not_configured("chat", "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用"));
  return *id;
}

Result<brenlow::ChatProviderConfig> resolve_chat_provider(database::Database& db, const KeyCipher& cipher,
                                                          std::int64_t provider_id) {
  QN_TRY(auto provider, get_api_provider(db, provider_id));
  // The endpoint is tested before the key is decrypted, so a provider lacking both reports the
  // endpoint. The model is not tested and goes on as stored.
  if (is_blank(provider.endpoint))
    return fail(AppError::provider_not_configured("chat", "聊天供应商未配置端点，请在 设置 → 聊天 补全"));
  QN_TRY(auto key, decrypt_provider_api_key(db, cipher, provider_id));
  // A failed decryption has already returned its own error; this case is a provider with no key
  // stored.
  if (!key) return fail(AppError::provider_not_configured("chat", "聊天供应商尚未配置 API Key，请在 设置 → 聊天 填写"));
  return brenlow::ChatProviderConfig{provider.endpoint, provider.model, std::move(*key),
                                     brenlow::is_anthropic_provider(provider.extra, provider.endpoint),
                                     brenlow::build_chat_http_client()};
}

Result<ChosenChatProvider> choose_chat_provider(database::Database& db, const KeyCipher& cipher,
                                                std::optional<std::int64_t> provider_id) {
  std::int64_t id = 0;
  if (provider_id) {
    id = *provider_id;
  } else {
    QN_TRY(id, find_chat_provider(db));
  }
  QN_TRY(auto config, resolve_chat_provider(db, cipher, id));
  return ChosenChatProvider{id, std::move(config)};
}

}  // namespace quarnelle
