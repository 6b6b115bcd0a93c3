#pragma once
// Joins the shell and the core: page calls go to dispatch_command with the
// set-up's handle and state; core events go to the shell's event hub.

#include <memory>

#include "app/gui/gui_app.h"
#include "ferrowick/shell/call.h"
#include "shared/events.h"

namespace quarnelle::gui {

std::shared_ptr<EventSink> shell_event_sink(ferrowick::shell::Shell& shell);
// The handler answers through the core's dispatcher. A call that comes before
// the set-up has given `app` its state and handle waits in
// `app.calls_before_setup` until `run_calls_held_for_setup`.
ferrowick::shell::CommandHandler make_command_handler(GuiApp& app);
// Once the set-up is done: answers the calls that waited for it, in order.
void run_calls_held_for_setup(GuiApp& app);

}  // namespace quarnelle::gui
