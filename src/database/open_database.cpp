#include "database/open_database.h"

#include "database/schema.h"
#include "shared/logging.h"

namespace quarnelle::database {

namespace {

constexpr int kBusyTimeoutMs = 5000;

Result<Connection> open_and_migrate(const std::filesystem::path& data_dir, std::int32_t target_version) {
  const std::filesystem::path file = data_dir / "app.db";
  const std::string shown_path = file.string();
  QN_TRY(Connection connection, Connection::open(file));
  QN_CHECK(connection.set_busy_timeout_ms(kBusyTimeoutMs));
  // Refuse a newer or unknown file before switching its journal mode, so the
  // file stays exactly as the newer program left it.
  QN_TRY(std::int32_t version, get_user_version(connection));
  QN_CHECK(check_supported_version(version));
  QN_CHECK(connection.enable_wal());
  QN_CHECK(migrate_database_to(connection, target_version));
  module_logger("quarnelle_lib::database")->info("数据库初始化完成: {}", shown_path);
  return connection;
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& data_dir) {
  return open_and_migrate(data_dir, SCHEMA_VERSION);
}

Result<Connection> open_database_at_version(const std::filesystem::path& data_dir,
                                            std::int32_t target_version) {
  return open_and_migrate(data_dir, target_version);
}

}  // namespace quarnelle::database
