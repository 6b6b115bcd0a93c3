#include "app/setup.h"

#include <system_error>

#include "app/background_tasks.h"
#include "app/master_key.h"
#include "app/startup_repairs.h"
#include "core/app_instance.h"
#include "database/open_database.h"
#include "shared/os_error.h"
#include "shared/user_dirs.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIdentifier = "com.quarnelle.app";

}  // namespace

Result<fs::path> default_data_dir() {
  auto dir = app_data_dir(kAppIdentifier);
  if (!dir) return fail(AppError::custom("无法确定用户数据目录"));
  return *dir;
}

Result<std::shared_ptr<AppState>> setup_headless(const fs::path& data_dir, std::shared_ptr<EventSink> events) {
  return setup_headless(data_dir, std::move(events), SetupOptions{});
}

Result<std::shared_ptr<AppState>> setup_headless(const fs::path& data_dir, std::shared_ptr<EventSink> events,
                                                 SetupOptions options) {
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error) return fail(io_error_from_errno(error.value()));

  QN_TRY(database::Connection connection, database::open_database(data_dir));
  run_startup_repairs(connection, data_dir);

  QN_TRY(KeyCipher cipher, load_key_cipher(data_dir));

  AppInstanceOptions instance_options{options.clock, options.initial_workers, std::move(options.windows)};
  auto app = std::make_shared<AppInstance>(std::move(connection), std::move(cipher), data_dir, std::move(events),
                                           std::move(instance_options));
  start_background_tasks(app->handle(), app->state());
  updater::init(*app->handle(), options.updater ? std::move(*options.updater) : updater::UpdaterOptions{});
  return share_state(app);
}

}  // namespace quarnelle
