#include "app/gui/app_config.h"

#include "ferrowick/shell/embedded_asset.h"
#include "web/web_assets.h"

namespace quarnelle::gui {

ferrowick::shell::ShellConfig make_shell_config() {
  ferrowick::shell::ShellConfig config;
  config.identity = {"Quarnelle", QUARNELLE_VERSION, kIdentifier, "面向网文作者的本地 AI 创作工作台"};

  ferrowick::shell::WindowConfig main;
  main.label = kMainWindowLabel;
  main.url = "index.html";
  main.title = "Quarnelle";
  main.width = 1540;
  main.height = 880;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  main.resizable = true;
  main.decorations = false;  // the page draws its own title bar
  main.visible = false;      // shown by the set-up once placed
  main.drag_drop_enabled = false;
  config.windows.push_back(main);

  // Inflated once and kept for the life of the process.
  static const std::string icon = [] {
    const auto* asset = find_app_icon("32x32.png");
    return asset ? ferrowick::shell::inflate_asset(*asset).value_or("") : std::string();
  }();
  config.icon_png = {reinterpret_cast<const unsigned char*>(icon.data()), icon.size()};
  config.assets = &find_web_asset;
  config.app_scheme = "quarnelle";
  config.media_scheme = "asset";
  config.content_security_policy = kContentSecurityPolicy;
  config.media_scope = media_asset_scope();
  config.permissions = permission_grants();
  config.opener_url_scope = opener_url_scope();
  // Just above the web process's working size: it gives back what the engine
  // made for pages no longer shown instead of growing over a day of use
  // (docs/architecture.md, "The desktop window").
  config.web_memory_pressure = {
      .limit_mb = 400, .conservative_threshold = 0.4, .strict_threshold = 0.5, .poll_seconds = 5};
  return config;
}

std::vector<std::string> media_asset_scope() {
  std::vector<std::string> scope;
  for (const char* folder : {"storyboard_videos", "storyboard_audios", "storyboard_films", "character_refs",
                             "imported_media", "materials"}) {
    scope.push_back(std::string("$APPDATA/") + folder + "/**/*");
    scope.push_back(std::string("$APPDATA/dev-") + folder + "/**/*");
  }
  return scope;
}

std::vector<std::string> opener_url_scope() { return {"mailto:*", "tel:*", "http://*", "https://*"}; }

}  // namespace quarnelle::gui
