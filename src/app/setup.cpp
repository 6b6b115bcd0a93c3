#include "app/setup.h"

#include <optional>

#include "app/background_tasks.h"
#include "app/data_dir_lock.h"
#include "app/master_key.h"
#include "app/startup_repairs.h"
#include "database/open_database.h"
#include "shared/user_dirs.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIdentifier = "com.quarnelle.app";

// Everything one set-up made. Destruction order matters: the handle goes out
// of the registry first, then the runtime stops (its tasks still see a live
// state), then the state goes.
struct HeadlessApp {
  // Declared first so that it is released last, after the database closed.
  std::optional<DataDirLock> data_dir_lock;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<AppState> state;
  std::shared_ptr<AppHandle> handle;

  ~HeadlessApp() {
    if (state) unregister_app_handle(*state);
    runtime.reset();
  }
};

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
  QN_CHECK(prepare_private_data_dir(data_dir));
  // Before anything in the folder is read or written.
  QN_TRY(DataDirLock data_dir_lock, DataDirLock::acquire(data_dir));

  QN_TRY(database::Connection connection, database::open_database(data_dir));
  run_startup_repairs(connection, data_dir);

  QN_TRY(KeyCipher cipher, load_key_cipher(data_dir));

  auto app = std::make_shared<HeadlessApp>();
  app->data_dir_lock = std::move(data_dir_lock);
  app->runtime = std::make_unique<Runtime>(options.clock ? options.clock : std::make_shared<SteadyClock>(),
                                           options.initial_workers);
  app->state = std::make_unique<AppState>(std::move(connection), std::move(cipher));
  app->handle = std::make_shared<AppHandle>(data_dir, std::move(events), *app->runtime, std::move(options.windows));
  register_app_handle(*app->state, app->handle);

  start_background_tasks(app->handle, *app->state);
  updater::init(*app->handle, options.updater ? std::move(*options.updater) : updater::UpdaterOptions{});
  return std::shared_ptr<AppState>(app, app->state.get());
}

}  // namespace quarnelle
