#pragma once
// Joins the shell and the core: page calls go to dispatch_command with the
// set-up's handle and state; core events go to the shell's event hub.
//
// Threads: the shell calls the handler on the main thread. Every call to the
// core is handed to `app.command_worker` and dispatched there, one after
// another in the order the page made them: a synchronous command runs on that
// thread, so a long one (a package export, a large import, a whole-work check)
// leaves the main loop free to paint and to serve window work (plugin
// commands, dialogs), and still takes effect and answers in its place in the
// order. An asynchronous command is only started there, on the runtime, so it
// too starts after every call made before it, as when all of them ran on the
// main thread. Plugin commands are answered on the main thread as they come,
// so one sent behind a long command no longer waits for it. No core command
// touches GTK or a window (none uses the handle's window access, whose
// operations would hop to the main thread); events and replies reach the
// main thread through the shell, which hands them over.

#include <memory>

#include "app/gui/gui_app.h"
#include "ferrowick/shell/call.h"
#include "shared/events.h"

namespace quarnelle::gui {

std::shared_ptr<EventSink> shell_event_sink(ferrowick::shell::Shell& shell);
// The handler answers through the core's dispatcher on the command worker and
// returns at once: true when the name is a registered command (false: the
// call is answered "Command {} not found", in its turn). A call that comes
// before the set-up has given `app` its state and handle waits in
// `app.calls_before_setup` until `run_calls_held_for_setup`.
ferrowick::shell::CommandHandler make_command_handler(GuiApp& app);
// Once the set-up is done: hands the calls that waited for it to the command
// worker, in order.
void run_calls_held_for_setup(GuiApp& app);

}  // namespace quarnelle::gui
