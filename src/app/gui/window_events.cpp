/*
 * Turns a window's close request into a page event, passes the main window's other events to the
 * window memory, and runs recall requests on the main thread.
 */
#include "app/gui/app_config.h"
#include "app/gui/gui_app.h"
#include "ferrowick/shell/main_thread.h"

namespace quarnelle::gui {

void on_main_window_event(GuiApp& app, ferrowick::shell::Window& window, ferrowick::shell::WindowEvent& event) {
  using Kind = ferrowick::shell::WindowEventKind;
  // Tested before the label, so a close request is held back whichever window it came from.
  if (event.kind == Kind::CloseRequested) {
    // The frame never closes the window; the page decides what closing means.
    event.prevent_close = true;
    app.shell->events().emit("close-requested", nullptr);
    return;
  }
  if (window.label() != kMainWindowLabel) return;
  if (app.window_memory) app.window_memory->on_window_geometry_event();
}

void recall_main_window_from_any_thread(GuiApp& app, std::string reason) {
  ferrowick::shell::run_on_main([&app, reason = std::move(reason)] {
    if (app.window_memory) app.window_memory->recall_main_window(reason);
  });
}

}  // namespace quarnelle::gui
