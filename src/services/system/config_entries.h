#pragma once
// The settings page's view of the key-value settings (database/settings_store.h
// holds the rows): a missing key is an error here, and the empty key is
// refused on write.
//
// Thread-safety: as the settings store; each call takes the database lock for
// its one statement.

#include <string>
#include <string_view>

#include "database/database.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live value. NotFound "配置项 '{}' 不存在".
Result<std::string> get_config(database::Database& db, std::string_view key);

// Writes the value. InvalidInput "配置键不能为空" for the empty key only: a blank
// key is a key like any other.
Status set_config(database::Database& db, std::string_view key, std::string_view value);

// Soft-deletes a live key. NotFound "配置项 '{}' 不存在".
Status delete_config(database::Database& db, std::string_view key);

}  // namespace quarnelle
