#pragma once
// Joins the shell and the core: page calls go to dispatch_command with the
// set-up's handle and state; core events go to the shell's event hub.

#include <memory>

#include "app/gui/gui_app.h"
#include "ferrowick/shell/call.h"
#include "shared/events.h"

namespace quarnelle::gui {

std::shared_ptr<EventSink> shell_event_sink(ferrowick::shell::Shell& shell);
// The handler answers through the core's dispatcher; `app` must hold the
// state and handle (after the set-up) before the first call arrives.
ferrowick::shell::CommandHandler make_command_handler(GuiApp& app);

}  // namespace quarnelle::gui
