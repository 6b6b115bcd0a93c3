/*
 * Builds the application without a window as a chain of steps, where a checked step that fails
 * returns its error at once and the locals made so far unwind. On success the lock and the
 * instance move into one shared block, which the returned state pointer keeps alive.
 */
#include "app/setup.h"

#include <optional>

#include "app/background_tasks.h"
#include "app/data_dir_lock.h"
#include "app/master_key.h"
#include "app/startup_repairs.h"
#include "core/app_instance.h"
#include "database/open_database.h"
#include "shared/user_dirs.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIdentifier = "com.quarnelle.app";

// The instance and the data directory's lock, owned together: members go in
// reverse order, so the lock is released only after the instance (runtime,
// handle, database) is gone.
struct LockedInstance {
  DataDirLock data_dir_lock;
  std::shared_ptr<AppInstance> instance;
};

Result<DataDirLock> held_or_new_lock(const fs::path& data_dir, std::shared_ptr<DataDirLock> held) {
  // Moves the lock out of the shared holder, so this set-up owns it even while the caller still
  // keeps its pointer.
  if (held) return std::move(*held);
  return DataDirLock::acquire(data_dir);
}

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
  QN_TRY(DataDirLock data_dir_lock, held_or_new_lock(data_dir, std::move(options.data_dir_lock)));

  // Declared after the lock, so when a later step fails the connection is destroyed before the
  // lock is released.
  QN_TRY(database::Connection connection, database::open_database(data_dir));
  // Unlike the checked steps around it, this one returns no error that could end the set-up.
  run_startup_repairs(connection, data_dir);

  QN_TRY(KeyCipher cipher, load_key_cipher(data_dir));

  AppInstanceOptions instance_options{options.clock, options.initial_workers, std::move(options.windows)};
  auto app = std::make_shared<AppInstance>(std::move(connection), std::move(cipher), data_dir, std::move(events),
                                           std::move(instance_options));
  if (options.video_poll) app->handle()->manage(std::make_shared<VideoPollPacing>(*options.video_poll));
  start_background_tasks(app->handle(), app->state());
  updater::init(*app->handle(), options.updater ? std::move(*options.updater) : updater::UpdaterOptions{});
  auto locked = std::make_shared<LockedInstance>(LockedInstance{std::move(data_dir_lock), std::move(app)});
  // Aliasing constructor: the pointer addresses the state inside the instance but counts
  // references on the LockedInstance, so the last AppState owner to let go destroys the instance
  // and then the lock.
  return std::shared_ptr<AppState>(locked, &locked->instance->state());
}

}  // namespace quarnelle
