#pragma once
// Choosing and resolving the chat provider that AI tasks use.

#include <cstdint>
#include <optional>

#include "brenlow/protocol/chat.h"
#include "database/database.h"
#include "shared/app_error.h"
#include "shared/key_cipher.h"

namespace quarnelle {

// The provider chat tasks use (enabled first, then default, then lowest id).
// ProviderNotConfigured "chat": "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用".
Result<std::int64_t> find_chat_provider(database::Database& db);

// Endpoint, model, plain key, protocol and a fresh chat client of the provider.
// NotFound for a missing row; ProviderNotConfigured "chat" for a blank
// endpoint or a missing key.
Result<brenlow::ChatProviderConfig> resolve_chat_provider(database::Database& db, const KeyCipher& cipher,
                                                          std::int64_t provider_id);

struct ChosenChatProvider {
  std::int64_t id = 0;
  brenlow::ChatProviderConfig config;
};

// How every AI task chooses its chat provider: the given id unchanged (its
// kind and enabled flag are not consulted), else `find_chat_provider`; then
// `resolve_chat_provider`.
Result<ChosenChatProvider> choose_chat_provider(database::Database& db, const KeyCipher& cipher,
                                                std::optional<std::int64_t> provider_id);

}  // namespace quarnelle
