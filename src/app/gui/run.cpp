#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/gui/app_config.h"
#include "app/gui/command_bridge.h"
#include "app/gui/gui_app.h"
#include "database/lock_progress.h"
#include "ferrowick/shell/plugins.h"
#include "ferrowick/shell/test_control.h"
#include "ferrowick/shell/window.h"
#include "services/ffmpeg/child_registry.h"
#include "shared/logging.h"
#include "shared/user_dirs.h"

namespace quarnelle::gui {
namespace {

constexpr std::size_t kConfigThreadStack = 8u * 1024 * 1024;

void* build_config(void* out) {
  *static_cast<ferrowick::shell::ShellConfig*>(out) = make_shell_config();
  return nullptr;
}

// The configuration is large constant data; it is built on a thread with an
// 8 MiB stack, as the main thread's stack may be smaller.
bool build_config_on_large_stack(ferrowick::shell::ShellConfig& config) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigThreadStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, build_config, &config) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

[[noreturn]] void abort_start(const std::string& text) {
  std::fprintf(stderr, "error while running application: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

ferrowick::shell::TestControlOps tray_test_ops(GuiApp& app);

// Before the window: its web view writes <data_dir>/webview, and a data
// directory another process uses must stay untouched. It does not wait.
DataDirLock lock_data_dir(const ferrowick::shell::ShellConfig& config) {
  const auto data_dir = app_data_dir(config.identity.identifier);
  if (!data_dir) abort_start("找不到应用数据目录");
  if (auto prepared = prepare_private_data_dir(*data_dir); !prepared) {
    abort_start(display_app_error(prepared.error()));
  }
  auto lock = DataDirLock::acquire(*data_dir);
  if (!lock) abort_start(display_app_error(lock.error()));
  return std::move(*lock);
}

// How long the end of the process waits for a command worker that makes no
// progress, and then for the database lock. Together they stay well within
// the few seconds a person waits for a quit. A worker waiting for the lock
// behind other threads' work (AI clients' imports, however many) is waited
// for while that work moves (lock_progress.h), its window titled 正在保存….
constexpr std::chrono::milliseconds kStuckWorkerLimit{2500};
constexpr std::chrono::milliseconds kDatabaseLockWait{1000};

// An orderly end (quit, exit, restart) closes the database, so SQLite copies
// its write-ahead log into app.db and removes app.db-wal and app.db-shm.
// Worker threads that still want the database wait until the process ends.
// A holder stuck with the lock is not waited for long: the process ends
// with the database as a killed one leaves it, every commit kept.
void close_database(GuiApp& app) {
  if (!app.state) return;
  if (auto closed = app.state->db.close_at_exit_within(kDatabaseLockWait); !closed) {
    module_logger("quarnelle_lib")->warn("退出时关闭数据库失败: {}", display_app_error(closed.error()));
  }
}

// The frozen window of a quit that still finishes the page's last calls
// says so in its title bar (the page no longer paints once the loop ended).
void show_saving(GuiApp& app) {
  if (ferrowick::shell::Window* window = app.shell->window(kMainWindowLabel)) {
    window->set_title(fmt::format("正在保存… — {}", window->title()));
    window->flush();
  }
}

}  // namespace

int run(int argc, char** argv) {
  (void)argc;
  // Where the program file is now: an installed update replaces that file, and
  // a restart must run the new one (/proc/self/exe keeps naming the old image).
  std::error_code no_path;
  const std::string program_path = std::filesystem::read_symlink("/proc/self/exe", no_path).string();
  InstanceClaim claim = claim_single_instance();
  if (claim.role == InstanceRole::Second) return 0;

  ferrowick::shell::ShellConfig config;
  if (!build_config_on_large_stack(config)) abort_start("unable to create thread with 8MiB stack");
  // A test driver may load its own probes into the web process; nothing
  // else may, so the folder is taken only beside the test channel.
  if (const char* extensions = std::getenv("QUARNELLE_TEST_WEB_EXTENSIONS");
      extensions && std::getenv("QUARNELLE_TEST_CONTROL")) {
    config.web_process_extensions_dir = extensions;
  }

  auto data_dir_lock = lock_data_dir(config);
  auto shell = ferrowick::shell::Shell::create(std::move(config));
  if (!shell) abort_start(display_app_error(shell.error()));
  ferrowick::shell::register_default_plugins(**shell);

  static GuiApp app;  // lives until the process ends; threads refer to it
  app.shell = shell->get();
  (*shell)->set_window_event_handler([](ferrowick::shell::Window& window, ferrowick::shell::WindowEvent& event) {
    on_main_window_event(app, window, event);
  });
  (*shell)->set_command_handler(make_command_handler(app));
  auto setup_done = [](Status status) {
    if (!status) abort_start(display_app_error(status.error()));
    // Test drivers reach a program whose set-up is done.
    if (const char* control = std::getenv("QUARNELLE_TEST_CONTROL")) {
      ferrowick::shell::start_test_control(*app.shell, control, kMainWindowLabel, tray_test_ops(app));
    }
  };
  if (auto status = setup_app(app, std::move(claim.listener), std::move(data_dir_lock), setup_done); !status) {
    abort_start(display_app_error(status.error()));
  }
  const int code = (*shell)->run();
  // The page's calls still queued run before the database closes: a save sent
  // just before the page's exit, behind a long export, is kept. A call stuck
  // in a read (no progress for a while) is left behind, so the quit still
  // ends the process, its lock and its port.
  // Waiting behind an AI client's work that holds the database is waiting
  // behind progress, and the window says why it is still there.
  if (!app.command_worker.idle()) show_saving(app);
  app.command_worker.finish_unless_stuck(
      kStuckWorkerLimit, app.state ? database::lock_progress_check(app.state->db) : SerialWorker::ProgressCheck());
  // An exit or restart may come before the set-up is done (plugin commands do
  // not wait for it): its thread is awaited and what it opened closed too.
  end_core_setup(app);
  close_database(app);
  // A render or probe still running dies with the program, after the
  // database is closed, so it cannot record its own end as a failure of the
  // film: the next start says the program ended during it.
  end_child_processes();
  if ((*shell)->restart_requested()) {
    // The listening socket closes on exec, so the new image becomes the first
    // instance again.
    if (!program_path.empty()) ::execv(program_path.c_str(), argv);
    ::execv("/proc/self/exe", argv);
  }
  std::fflush(nullptr);
  // Worker threads may still run; end without tearing down shared state
  // under them.
  std::_Exit(code);
}

namespace {

ferrowick::shell::TestControlOps tray_test_ops(GuiApp& app) {
  ferrowick::shell::TestControlOps ops;
  ops["tray"] = [&app](const nlohmann::ordered_json& request) {
    if (request.contains("activate")) app.tray->activate_item(request.value("activate", ""));
    nlohmann::ordered_json out;
    out["menu"] = app.tray->menu_ids();
    out["update_text"] = app.tray->update_item_text();
    out["update_enabled"] = app.tray->update_item_enabled();
    return out;
  };
  ops["emit"] = [&app](const nlohmann::ordered_json& request) {
    app.shell->events().emit(request.value("event", ""), request.value("payload", nlohmann::ordered_json()));
    return nlohmann::ordered_json{{"ok", true}};
  };
  // For the tests of the quit: an AI client's long import, on a thread of
  // its own that holds the database lock for `ms` while it writes all the
  // while. Answers once the lock is held.
  ops["import_holding_database"] = [&app](const nlohmann::ordered_json& request) {
    const auto length = std::chrono::milliseconds(request.value("ms", 5000));
    if (!app.state) return nlohmann::ordered_json{{"ok", false}};
    auto holding = std::make_shared<std::promise<void>>();
    std::thread([state = app.state, length, holding] {
      (void)state->db.with_lock([&](database::Connection& c) -> Status {
        holding->set_value();
        QN_CHECK(c.exec_batch("CREATE TEMP TABLE IF NOT EXISTS test_import (n INTEGER); BEGIN;"));
        const auto until = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < until) {
          QN_CHECK(c.exec_batch("INSERT INTO test_import (n) VALUES (1); DELETE FROM test_import;"));
        }
        return c.exec_batch("COMMIT;");
      });
    }).detach();
    holding->get_future().wait();
    return nlohmann::ordered_json{{"ok", true}};
  };
  // For the tests of the quit: holds the command worker in a read that waits
  // for a writer of the FIFO `fifo` (as a read of a hung file would), with
  // the database lock held when `hold_database` is true.
  ops["stall_command_worker"] = [&app](const nlohmann::ordered_json& request) {
    const std::string fifo = request.value("fifo", "");
    const bool hold_database = request.value("hold_database", false);
    const bool posted = app.state && app.command_worker.post([fifo, hold_database, state = app.state] {
      const auto read_fifo = [&fifo] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        if (fd >= 0 && ::read(fd, &byte, 1) >= 0) ::close(fd);
      };
      if (!hold_database) return read_fifo();
      (void)state->db.with_lock([&](database::Connection&) -> Status {
        read_fifo();
        return {};
      });
    });
    return nlohmann::ordered_json{{"ok", posted}};
  };
  return ops;
}

}  // namespace
}  // namespace quarnelle::gui
