#include "services/system/config_entries.h"

#include <fmt/format.h>

#include "database/settings_store.h"

namespace quarnelle {
namespace {

AppError config_not_found(std::string_view key) {
  return AppError::not_found(fmt::format("配置项 '{}' 不存在", key));
}

}  // namespace

Result<std::string> get_config(database::Database& db, std::string_view key) {
  QN_TRY(auto value, read_app_config(db, key));
  if (!value) return fail(config_not_found(key));
  return std::move(*value);
}

Status set_config(database::Database& db, std::string_view key, std::string_view value) {
  if (key.empty()) return fail(AppError::invalid_input("配置键不能为空"));
  return upsert_app_config(db, key, value);
}

Status delete_config(database::Database& db, std::string_view key) {
  QN_TRY(bool deleted, delete_app_config(db, key));
  if (!deleted) return fail(config_not_found(key));
  return {};
}

}  // namespace quarnelle
