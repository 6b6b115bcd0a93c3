#pragma once
// The web-view application shell over GTK 3 and WebKitGTK 4.1: windows from
// the configuration, the app scheme that serves the embedded front end, the
// media scheme limited to its scope, the command bridge, events to the page,
// plugin commands under the permission table, exit and restart.
//
// Threads: create, run and every Window call happen on the main thread. events(),
// exit() and request_restart() may be used from any thread. Replies to calls
// may be given from any thread; the shell hands them to the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ferrowick/shell/call.h"
#include "ferrowick/shell/config.h"
#include "ferrowick/shell/event_hub.h"
#include "ferrowick/shell/window.h"
#include "shared/app_error.h"

namespace ferrowick::shell {

struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: set by the handler to keep the window open.
  bool prevent_close = false;
};
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;

// A plugin command as the page sent it, after the permission check.
struct PluginCall {
  std::string key;  // "plugin:window|minimize"
  nlohmann::ordered_json args;
  Window& window;
  CallReply reply;
};
using PluginHandler = std::function<void(PluginCall& call)>;

class Shell {
 public:
  // Initialises GTK (fails without a display), resolves the data directory,
  // registers the schemes and creates every configured window (hidden ones
  // stay hidden) with its page loading.
  static quarnelle::Result<std::unique_ptr<Shell>> create(ShellConfig config);
  ~Shell();

  const ShellConfig& config() const;
  const std::filesystem::path& data_dir() const;
  std::optional<std::filesystem::path> config_dir() const;
  EventHub& events();
  Window* window(std::string_view label);

  void set_command_handler(CommandHandler handler);
  void set_window_event_handler(WindowEventHandler handler);
  void register_plugin_command(std::string key, PluginHandler handler);

  // Runs `script` (the body of an async function) in the window's page and
  // hands its JSON-serialised result or error text to `done` on the main thread.
  void evaluate_in_page(Window& window, std::string script,
                        std::function<void(bool ok, std::string result)> done);

  // For the program's own GUI tests only (the test control channel): the next
  // file dialog is not shown but answered with `answer` at once (a path, a
  // list of paths, or null for a cancel). Main thread only.
  void answer_next_file_dialog(nlohmann::ordered_json answer);
  // The scripted answer for the file dialog being opened now, if one waits.
  std::optional<nlohmann::ordered_json> take_file_dialog_answer();

  // Runs the main loop until exit(); answers the exit code.
  int run();
  void exit(int code);
  // Ends the loop like exit(0) and marks that the program should start anew.
  void request_restart();
  bool restart_requested() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ferrowick::shell
