#pragma once
// What the application hands the shell at start-up: identity, windows, the
// front end's embedded assets, the media scope, the permission table and the
// opener's address scope. Constant once the shell is built.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ferrowick/shell/permissions.h"

namespace ferrowick::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string url;  // page path inside the app's assets
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool drag_drop_enabled = true;
};

// One compressed front-end file, built into the program.
struct EmbeddedAsset {
  std::string_view path;  // "index.html", "js/app.js"
  std::string_view mime;
  std::span<const unsigned char> deflated;  // zlib stream
  std::size_t original_size = 0;
};
using AssetLookup = const EmbeddedAsset* (*)(std::string_view path);

// How WebKit's memory-pressure handler keeps a web process near a limit: it
// reads the process's memory every `poll_seconds` and, above the thresholds
// (fractions of `limit_mb`), frees its caches and collects, harder above the
// strict one. A limit of 0 leaves WebKit's own settings.
struct WebMemoryPressure {
  unsigned limit_mb = 0;
  double conservative_threshold = 0.33;
  double strict_threshold = 0.5;
  double poll_seconds = 30;
};

struct ShellConfig {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  std::span<const unsigned char> icon_png;  // default window icon
  AssetLookup assets = nullptr;
  std::string app_scheme = "app";      // pages load from "<scheme>://localhost/"
  std::string media_scheme = "asset";  // "<scheme>://localhost/<escaped path>"
  std::string content_security_policy;
  std::vector<std::string> media_scope;  // globs; "$APPDATA" = the data directory
  std::vector<PermissionGrant> permissions;
  std::vector<std::string> opener_url_scope;  // wildcard patterns
  // A folder of modules WebKit loads into the web process (empty: none). They
  // run native code with the page, so only test drivers name one.
  std::string web_process_extensions_dir;
  WebMemoryPressure web_memory_pressure;
};

}  // namespace ferrowick::shell
