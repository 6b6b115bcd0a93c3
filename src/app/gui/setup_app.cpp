#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <glib.h>

#include "app/gui/app_config.h"
#include "app/gui/command_bridge.h"
#include "app/gui/desktop_windows.h"
#include "app/gui/gui_app.h"
#include "app/setup.h"
#include "ferrowick/shell/main_thread.h"
#include "ferrowick/window_memory/shell_env.h"
#include "services/updater/download.h"
#include "services/updater/updater_core.h"
#include "shared/logging.h"

namespace quarnelle::gui {
namespace {

auto logger() { return module_logger("quarnelle_lib"); }

Status start_listener_thread(GuiApp& app, SocketHandle listener) {
  if (!listener.valid()) return {};
  try {
    std::thread([&app, socket = std::move(listener)]() mutable {
      run_single_instance_listener(std::move(socket), [&app] { recall_main_window_from_any_thread(app, "二次启动"); });
    }).detach();
  } catch (const std::system_error& error) {
    return fail(AppError::custom(std::string("无法启动单实例监听线程: ") + error.what()));
  }
  return {};
}

Result<CoreSetup> setup_core(const std::filesystem::path& data_dir, std::shared_ptr<EventSink> events,
                             SetupOptions options) {
  CoreSetup core;
  QN_TRY(core.state, setup_headless(data_dir, std::move(events), std::move(options)));
  core.handle = find_app_handle(*core.state);
  if (!core.handle) return fail(AppError::custom("set-up made no application handle"));
  return core;
}

Status setup_tray(GuiApp& app) {
  TrayHooks hooks;
  hooks.recall_main_window = [&app](const std::string& reason) {
    if (app.window_memory) app.window_memory->recall_main_window(reason);
  };
  hooks.quit = [&app] { quit_from_tray(app); };
  hooks.current_update_snapshot = [&app] {
    return nlohmann::ordered_json(updater::current_update_snapshot(*app.handle));
  };
  hooks.start_retry_download = [&app] {
    app.handle->runtime().spawn([&app] {
      tray_retry_download([&app]() -> std::expected<nlohmann::ordered_json, std::string> {
        auto started = updater::start_update_download(*app.handle, std::nullopt, false);
        if (!started) return std::unexpected(started.error());
        return nlohmann::ordered_json(*started);
      });
    });
  };
  hooks.emit_install_update = [&app] { app.shell->events().emit("tray:install-update", nullptr); };

  // Tray::create refuses an empty icon (embedded icon missing or damaged).
  QN_TRY(app.tray, Tray::create(app.shell->config().icon_png, std::move(hooks)));
  app.shell->events().listen("updater://state", [&app](const nlohmann::ordered_json& payload) {
    app.tray->on_updater_state_for_tray(payload);
  });
  // Without a session bus there is no tray to show the icon in: the program
  // runs without it (the menu stays, unseen) and says so once.
  if (auto reason = tray_icon_unavailable()) {
    logger()->info("没有会话总线，不显示系统托盘图标（{}）", *reason);
    return {};
  }
  const char* runtime = g_get_user_runtime_dir();
  QN_CHECK(app.tray->show_icon((std::filesystem::path(runtime) / kIdentifier / "tray").string()));
  logger()->info("系统托盘初始化完成");
  return {};
}

// Placement and showing need only the window and the window memory's file,
// so they come before the steps that wait on the disk (a new database is
// created and migrated, the key file written). A command the page calls
// before those steps are done waits for them (make_command_handler).
void place_and_show_main_window(GuiApp& app) {
  app.window_memory->init_window_memory({kMainWindowLabel, std::nullopt});
  if (auto* window = app.shell->window(kMainWindowLabel)) {
    window->show();
    window->focus();
    window->flush();
  }
  app.window_memory->record_placement("启动显示后");
}

std::optional<Result<CoreSetup>> take_setup_result(GuiApp& app) {
  std::lock_guard lock(app.setup_result_mutex);
  return std::exchange(app.setup_result, std::nullopt);
}

// On the main thread, once the headless steps are done: the tray, then the
// state for the commands (its hooks reach the handle only on a click), then
// the calls that waited.
Status finish_setup(GuiApp& app, Result<CoreSetup> core) {
  if (!core) return fail(std::move(core.error()));
  QN_CHECK(setup_tray(app));
  app.state = std::move(core->state);
  app.handle = std::move(core->handle);
  run_calls_held_for_setup(app);
  return {};
}

// The headless steps wait on the disk (a new database is created and
// migrated with a sync per step, the key file written), so they run beside
// the main loop, which meanwhile serves the page its files and lets it paint.
// The thread never waits on the main thread, so joining it cannot deadlock.
Status start_core_setup(GuiApp& app, DataDirLock data_dir_lock, std::function<void(Status)> done) {
  SetupOptions options;
  options.windows = std::make_shared<DesktopWindows>(*app.shell);
  options.data_dir_lock = std::make_shared<DataDirLock>(std::move(data_dir_lock));
  try {
    app.setup_thread = std::thread([&app, data_dir = app.shell->data_dir(), events = shell_event_sink(*app.shell),
                                    options = std::move(options), done = std::move(done)]() mutable {
      auto core = setup_core(data_dir, std::move(events), std::move(options));
      {
        std::lock_guard lock(app.setup_result_mutex);
        app.setup_result.emplace(std::move(core));
      }
      ferrowick::shell::run_on_main([&app, done = std::move(done)]() mutable {
        // Empty when the end of the process took it already.
        if (auto result = take_setup_result(app)) done(finish_setup(app, std::move(*result)));
      });
    });
  } catch (const std::system_error& error) {
    return fail(AppError::custom(std::string("无法启动设置线程: ") + error.what()));
  }
  return {};
}

}  // namespace

Status setup_app(GuiApp& app, SocketHandle listener, DataDirLock data_dir_lock, std::function<void(Status)> done) {
  app.window_memory = std::make_unique<ferrowick::window_memory::WindowMemory>(
      ferrowick::window_memory::shell_window_memory_env(*app.shell));
  QN_CHECK(start_listener_thread(app, std::move(listener)));
  place_and_show_main_window(app);
  return start_core_setup(app, std::move(data_dir_lock), std::move(done));
}

void end_core_setup(GuiApp& app) {
  if (app.setup_thread.joinable()) app.setup_thread.join();
  if (app.state) return;
  auto result = take_setup_result(app);
  if (!result || !*result) return;
  app.state = std::move((*result)->state);
  app.handle = std::move((*result)->handle);
}

}  // namespace quarnelle::gui
