// The resolved permission table of the main window: each core plugin's default
// set, the window's added commands (drag, minimise, maximise, toggle, close,
// hide) and the default sets of the opener, store, log, updater, process and
// dialog plugins. Nothing is denied; no grant names another window or a
// remote page.

#include "app/gui/app_config.h"

namespace quarnelle::gui {
namespace {

struct PluginCommands {
  const char* plugin;
  std::vector<const char*> commands;
};

const std::vector<PluginCommands>& granted_commands() {
  static const std::vector<PluginCommands> table = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                  "title",
                  // added to the default set for the frameless window
                  "close", "hide", "maximize", "minimize", "start_dragging", "toggle_maximize"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
                 "save", "set", "values"}},
      {"log", {"log"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"process", {"exit", "restart"}},
      {"dialog", {"message", "open", "save"}},
  };
  return table;
}

}  // namespace

std::vector<ferrowick::shell::PermissionGrant> permission_grants() {
  std::vector<ferrowick::shell::PermissionGrant> grants;
  for (const auto& plugin : granted_commands()) {
    for (const char* command : plugin.commands) {
      grants.push_back({std::string("plugin:") + plugin.plugin + "|" + command, kMainWindowLabel, true});
    }
  }
  return grants;
}

}  // namespace quarnelle::gui
