#pragma once
// The desktop program's GUI half: the shell, the window-position memory and
// the tray, made by `run` and `setup_app` and kept until the process ends.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/data_dir_lock.h"
#include "app/single_instance.h"
#include "core/app_handle.h"
#include "core/state.h"
#include "ferrowick/shell/shell.h"
#include "ferrowick/window_memory/glue.h"
#include "runtime/serial_worker.h"
#include "shared/app_error.h"
#include "tray/tray.h"

namespace quarnelle::gui {

// What the steps that need no window make: data directory, database,
// clean-ups, key, shared state, background tasks.
struct CoreSetup {
  std::shared_ptr<AppState> state;
  std::shared_ptr<AppHandle> handle;
};

struct GuiApp {
  ferrowick::shell::Shell* shell = nullptr;
  // From the headless set-up; never released (the process ends with them).
  std::shared_ptr<AppState> state;
  std::shared_ptr<AppHandle> handle;
  std::unique_ptr<ferrowick::window_memory::WindowMemory> window_memory;
  std::unique_ptr<Tray> tray;
  // The page's calls that came while the set-up was still running; answered
  // in order once it is done. Main thread only.
  std::vector<ferrowick::shell::CommandCall> calls_before_setup;
  // Where the page's calls to the core go once the set-up is done, one after
  // another in the order they came, so a long synchronous command does not
  // hold the main loop (command_bridge.h). Finished when the main loop has
  // ended, before the database closes; declared after the state and handle,
  // so that it goes before them.
  SerialWorker command_worker;
  // The thread of the headless steps, joined when the main loop has ended
  // (an exit or restart may come while it still migrates or writes the key).
  std::thread setup_thread;
  // Its result, put here before it hands over to the main loop; taken once,
  // by that hand-over or by the end of the process, whichever comes first.
  std::mutex setup_result_mutex;
  std::optional<Result<CoreSetup>> setup_result;
};

// The set-up step: listener thread, placement and showing of the main window
// on the main thread before the event loop; then the headless steps on a
// thread of their own while the main loop serves the page, and the tray.
// `done` runs on the main thread once all of it has finished, with the error
// that ends start-up if a step failed; a returned error is one of the first
// steps and `done` is not called.
// `data_dir_lock` is the data directory's lock, taken before the window and
// its web view touch the folder; the headless steps keep it.
Status setup_app(GuiApp& app, SocketHandle listener, DataDirLock data_dir_lock, std::function<void(Status)> done);

// After the main loop has ended: waits for the headless steps' thread and,
// when their hand-over never ran, gives `app` the state they made, so the
// end of the process can close the database.
void end_core_setup(GuiApp& app);

// The window-event handler: geometry events of "main" feed the window memory;
// a close request of any window is held back and sent to the page.
void on_main_window_event(GuiApp& app, ferrowick::shell::Window& window, ferrowick::shell::WindowEvent& event);

// The tray's 退出: the page settles unsaved text first (it may ask) and then
// ends the program; a page that cannot answer does not keep it running.
// Main thread only.
void quit_from_tray(GuiApp& app);

// Brings the main window back; safe from any thread.
void recall_main_window_from_any_thread(GuiApp& app, std::string reason);

// The whole life of the desktop process; answers its exit code.
int run(int argc, char** argv);

}  // namespace quarnelle::gui
