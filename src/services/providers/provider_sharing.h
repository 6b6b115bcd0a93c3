#pragma once
// Moving provider configurations between installations: share strings (any
// kind, optionally sealed with a pass phrase) and the brenlow interchange
// format (chat providers only). Imports store new providers through
// `insert_api_provider`; nothing else is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/share/share_string.h"
#include "database/database.h"
#include "services/providers/provider_records.h"
#include "shared/app_error.h"
#include "shared/key_cipher.h"

namespace quarnelle {

// The share string of a stored provider (its plain key included when it has one).
Result<std::string> export_provider_config(database::Database& db, const KeyCipher& cipher,
                                           std::int64_t provider_id, const std::optional<std::string>& passphrase);

// Decodes a share string or interchange text and stores it as a new provider.
Result<ApiProvider> import_provider_config(database::Database& db, const KeyCipher& cipher,
                                           const std::string& share, const std::optional<std::string>& passphrase);

// The front end's edited form of a previewed (unprotected) share.
Result<ApiProvider> import_provider_share(database::Database& db, const KeyCipher& cipher, const std::string& share,
                                          const std::string& name, const std::string& endpoint,
                                          const std::string& model, const std::string& protocol);

// Every importable profile of an interchange text, stored in order; the
// providers stored before a failure stay.
Result<std::vector<ApiProvider>> import_provider_bundle(database::Database& db, const KeyCipher& cipher,
                                                        const std::string& share);

// The interchange text of a stored chat provider. InvalidInput
// "brenlow 只能表达对话供应商；生图 / 视频 / 配音请用 Quarnelle 分享串" for other kinds.
Result<std::string> write_brenlow_profile(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id);

}  // namespace quarnelle
