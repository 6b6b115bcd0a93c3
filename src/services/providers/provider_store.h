#pragma once
// The rows of `api_provider`: inserting from the front end's input, the
// active/default rules per kind, reading, updating and deleting. Every
// operation takes the database lock for its own statement group; none opens
// a transaction (a failure after the insert leaves the inserted row).
//
// Rules: within one kind at most one row should be `enabled` (the active one)
// and one `is_default`; `mark_active_provider`/`mark_default_provider` keep
// that. The first provider inserted for a kind becomes active. The provider
// used for a kind is the first by enabled DESC, is_default DESC, id ASC.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/providers/provider_records.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/key_cipher.h"
#include "shared/record_fields.h"

namespace quarnelle {

// Argument record of create_provider / update_provider (snake_case members;
// others ignored). On update `is_default` marks the default, `api_key` is
// not used.
struct ApiProviderInput {
  std::string name;
  std::string endpoint;
  std::string model;
  std::optional<std::string> kind;
  std::optional<bool> enabled;
  std::optional<bool> is_default;
  std::optional<std::string> api_key;
  std::optional<std::string> extra;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ApiProviderInput, field("name", &R::name), field("endpoint", &R::endpoint),
                 field("model", &R::model), field("kind", &R::kind), field("enabled", &R::enabled),
                 field("is_default", &R::is_default), field("api_key", &R::api_key), field("extra", &R::extra));

namespace quarnelle {

DecodeResult<ApiProviderInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ApiProviderInput>);

// Inserts one row; returns its id. InvalidInput "供应商名称不能为空".
Result<std::int64_t> insert_api_provider(database::Database& db, const KeyCipher& cipher,
                                         const ApiProviderInput& input);
Status mark_default_provider(database::Database& db, std::int64_t provider_id);
Status mark_active_provider(database::Database& db, std::int64_t provider_id);
// The same for a provider that must exist: NotFound "供应商 '{}' 不存在".
Status set_default_provider(database::Database& db, std::int64_t provider_id);
Status set_active_provider(database::Database& db, std::int64_t provider_id);

// The provider (its loader is load_api_provider in provider_queries.h);
// NotFound "供应商 '{}' 不存在".
Result<ApiProvider> get_api_provider(database::Database& db, std::int64_t provider_id);
AppError provider_not_found(std::int64_t provider_id);
// The provider a kind uses ("chat", "image", "video", "tts"), if any.
Result<std::optional<std::int64_t>> find_active_provider_id(database::Database& db, std::string_view kind);

// Every provider, defaults first, then by id.
Result<std::vector<ApiProvider>> list_providers(database::Database& db);
// Rewrites name, endpoint, model and, when given, enabled, kind and extra; then
// marks the default when `is_default` is true. Never touches the key.
Status update_provider(database::Database& db, std::int64_t provider_id, const ApiProviderInput& input);
// Stores the trimmed key encrypted, or removes it when blank.
Status set_provider_key(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id,
                        std::string_view key);
Status delete_provider(database::Database& db, std::int64_t provider_id);

}  // namespace quarnelle
