#include <filesystem>
#include <system_error>
#include <thread>

#include <glib.h>

#include "app/gui/app_config.h"
#include "app/gui/command_bridge.h"
#include "app/gui/desktop_windows.h"
#include "app/setup.h"
#include "app/gui/gui_app.h"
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

// The steps that need no window: data directory, database, clean-ups, key,
// shared state, background tasks.
Status setup_core(GuiApp& app) {
  SetupOptions options;
  options.windows = std::make_shared<DesktopWindows>(*app.shell);
  QN_TRY(app.state, setup_headless(app.shell->data_dir(), shell_event_sink(*app.shell), std::move(options)));
  app.handle = find_app_handle(*app.state);
  if (!app.handle) return fail(AppError::custom("set-up made no application handle"));
  return {};
}

Status setup_tray(GuiApp& app) {
  TrayHooks hooks;
  hooks.recall_main_window = [&app](const std::string& reason) {
    if (app.window_memory) app.window_memory->recall_main_window(reason);
  };
  hooks.quit = [&app] { app.shell->exit(0); };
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
// created and migrated, the key file written). The page cannot call a command
// before set-up has returned: its calls reach the main loop, which starts
// after set-up.
void place_and_show_main_window(GuiApp& app) {
  app.window_memory->init_window_memory({kMainWindowLabel, std::nullopt});
  if (auto* window = app.shell->window(kMainWindowLabel)) {
    window->show();
    window->focus();
    window->flush();
  }
  app.window_memory->record_placement("启动显示后");
}

}  // namespace

Status setup_app(GuiApp& app, SocketHandle listener) {
  app.window_memory = std::make_unique<ferrowick::window_memory::WindowMemory>(
      ferrowick::window_memory::shell_window_memory_env(*app.shell));
  QN_CHECK(start_listener_thread(app, std::move(listener)));
  place_and_show_main_window(app);
  QN_CHECK(setup_core(app));
  QN_CHECK(setup_tray(app));
  return {};
}

}  // namespace quarnelle::gui
