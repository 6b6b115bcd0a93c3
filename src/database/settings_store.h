#pragma once
// The settings store: key-value rows of `app_config`. Keys compare exactly
// (case-sensitive, no trimming); values are always text. A row with
// `deleted_at` set reads as absent; writing its key again revives it.
// Readers never write a default back; there is no cache.
//
// Thread-safety: every function takes the database lock for its one
// statement.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// The live value of `key`, or none. Only a poisoned lock (Custom) and a
// statement that cannot be prepared (Database) are errors; a failure while
// running the query or reading the value reads as none.
Result<std::optional<std::string>> read_app_config(database::Database& db, std::string_view key);

// Inserts the key, or sets the value and `updated_at` of the existing row and
// clears its `deleted_at` (`created_at` stays). Database on failure.
Status upsert_app_config(database::Database& db, std::string_view key, std::string_view value);

// Soft-deletes a live key; answers whether a row changed.
Result<bool> delete_app_config(database::Database& db, std::string_view key);

// One live setting as the front end lists it.
struct AppConfig {
  std::string key;
  std::string value;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::AppConfig, field("key", &R::key).stored(), field("value", &R::value).stored());

namespace quarnelle {

// key, value.
void to_json(nlohmann::ordered_json& out, const AppConfig& entry);

// Every live setting, ordered by key.
Result<std::vector<AppConfig>> list_app_config(database::Database& db);

}  // namespace quarnelle
