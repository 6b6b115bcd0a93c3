#pragma once

#include <deque>
// Private state of the shell, shared by its source files.

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include <webkit2/webkit2.h>

#include "ferrowick/shell/asset_scope.h"
#include "ferrowick/shell/media_listener.h"
#include "ferrowick/shell/permissions.h"
#include "ferrowick/shell/shell.h"

namespace ferrowick::shell {

// Signal context of one window: the shell, the window and what the last
// configure event reported, to tell moves from resizes.
struct WindowBinding {
  Shell::Impl* shell = nullptr;
  std::unique_ptr<Window> window;
  int last_x = 0, last_y = 0, last_w = 0, last_h = 0;
  bool seen_configure = false;
};

struct Shell::Impl {
  Shell* owner = nullptr;
  ShellConfig config;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> config_dir;
  AssetScope media_scope;
  // Serves the page's player; none when it could not start (the page then
  // plays from a copy it reads through the media scheme).
  std::unique_ptr<MediaListener> media_listener;
  // The configured policy, with the listener's origin allowed for media.
  std::string page_policy;
  PermissionTable permissions;
  EventHub events;
  CommandHandler command_handler;
  WindowEventHandler window_event_handler;
  std::map<std::string, PluginHandler, std::less<>> plugins;
  std::vector<std::unique_ptr<WindowBinding>> windows;
  WebKitWebContext* context = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> restart{false};
  std::deque<nlohmann::ordered_json> file_dialog_answers;  // GUI tests only

  std::string app_origin() const { return config.app_scheme + "://localhost"; }
  bool is_local_page(WebKitWebView* view) const;
};

// schemes.cpp
void register_schemes(Shell::Impl& shell);
// bridge.cpp
void attach_bridge(Shell::Impl& shell, WindowBinding& binding, WebKitUserContentManager* manager);
void forward_event_to_pages(Shell::Impl& shell, const std::string& name, const nlohmann::ordered_json& payload);
// page_scripts.cpp: the bridge, opener and dialog scripts run before the page.
// `stream_base`: the media listener's stream_base(), or empty without one.
std::string bridge_page_script(std::string_view media_scheme, std::string_view stream_base);
std::string_view opener_page_script();
std::string_view dialog_page_script();

}  // namespace ferrowick::shell
