/*
 * Pins the fixed tables that set up the desktop program by comparing what their builder functions
 * return with literal values. The configuration tests read the window, identity, embedded icon and
 * entry page, then expand the media globs and try paths against them, and count and query the
 * command grants. The tray test feeds JSON snapshots to one function and compares the menu item
 * that comes back. The tests share no state, so a failure points at one table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/gui/app_config.h"
#include "ferrowick/shell/asset_scope.h"
#include "ferrowick/shell/embedded_asset.h"
#include "ferrowick/shell/glob_match.h"
#include "ferrowick/shell/permissions.h"
#include "tray/tray_text.h"
#include "web/web_assets.h"

namespace quarnelle {
namespace {

TEST(AppConfig, TheMainWindowAndIdentity) {
  const auto config = gui::make_shell_config();
  EXPECT_EQ(config.identity.product_name, "Quarnelle");
  EXPECT_EQ(config.identity.version, "1.2.0");
  EXPECT_EQ(config.identity.identifier, "com.quarnelle.app");
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quarnelle");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1540, 880));
  EXPECT_EQ(std::pair(main.min_width.value(), main.min_height.value()), std::pair(900, 600));
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.visible);
  // The 32 x 32 RGBA icon is embedded; the front end's entry page too.
  ASSERT_GE(config.icon_png.size(), 24u);
  // A PNG opens with an 8-byte signature, a 4-byte chunk length and the 4-byte IHDR tag, so the
  // big-endian width fills bytes 16 to 19 and the height bytes 20 to 23. The check for 24 bytes
  // has to come first, or these indexes could run past the end.
  EXPECT_EQ(config.icon_png[19], 32);  // PNG width, low byte
  EXPECT_EQ(config.icon_png[23], 32);  // PNG height, low byte
  const auto* index = find_web_asset("index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_LT(index->deflated.size(), index->original_size);
  // A failed inflate becomes an empty string, which lacks the title, so it fails here as a
  // mismatch.
  EXPECT_NE(ferrowick::shell::inflate_asset(*index).value_or("").find("<title>Quarnelle</title>"), std::string::npos);
}

TEST(AppConfig, MediaScopeHasTwelveGlobsOverSixFoldersAndTheirDevTwins) {
  const auto scope = gui::media_asset_scope();
  EXPECT_EQ(scope.size(), 12u);
  EXPECT_EQ(scope.front(), "$APPDATA/storyboard_videos/**/*");
  EXPECT_EQ(scope.back(), "$APPDATA/dev-materials/**/*");
  // The scope swaps $APPDATA for this folder, so the paths tried below must start with the same
  // text.
  const ferrowick::shell::AssetScope resolved(scope, "/data/com.quarnelle.app");
  std::map<std::string, bool> reachable;
  // Six of these folders are open and the last three are not; listing both kinds lets one loop
  // prove what matches and what doesn't.
  for (const char* folder : {"storyboard_videos", "storyboard_audios", "storyboard_films", "character_refs",
                             "imported_media", "materials", "storyboard_images", "project_covers", "project_bgm"}) {
    for (const std::string prefix : {"", "dev-"}) {
      // Builds paths such as /data/com.quarnelle.app/dev-materials/1/a.bin, one level below the
      // media folder, so the ** part of the glob has a folder to cross.
      const std::string path = "/data/com.quarnelle.app/" + prefix + folder + "/1/a.bin";
      bool matched = false;
      for (const auto& pattern : resolved.resolved_patterns()) {
        matched = matched || ferrowick::shell::glob_matches_path(pattern, path);
      }
      reachable[prefix + folder] = matched;
    }
  }
  // Spell these names as in the list above: operator[] adds an unknown key as false, which would
  // satisfy the check.
  for (const char* closed : {"storyboard_images", "project_covers", "project_bgm"}) {
    EXPECT_FALSE(reachable[closed]) << closed;
    EXPECT_FALSE(reachable[std::string("dev-") + closed]) << closed;
  }
  // Nine folders with two prefixes make 18 entries. The six closed ones were shown to be false, so
  // a count of 12 means that all the others matched.
  EXPECT_EQ(std::count_if(reachable.begin(), reachable.end(), [](const auto& e) { return e.second; }), 12);
}

TEST(AppConfig, PermissionTableGrantsTheListedCommandsToMainOnly) {
  const ferrowick::shell::PermissionTable table(gui::permission_grants());
  EXPECT_EQ(table.size(), 124u);
  std::map<std::string, int> per_plugin;
  // The plugin is the part of the key before the bar: "plugin:window|close" counts under
  // "plugin:window".
  for (const auto& key : table.keys()) per_plugin[key.substr(0, key.find('|'))]++;
  // These counts add up to the 124 checked above, so a new grant means changing both numbers.
  const std::map<std::string, int> expected = {
      {"plugin:app", 8},   {"plugin:event", 4},   {"plugin:image", 5},   {"plugin:menu", 22},
      {"plugin:path", 8},  {"plugin:resources", 1}, {"plugin:tray", 12}, {"plugin:webview", 4},
      {"plugin:window", 34}, {"plugin:opener", 2}, {"plugin:store", 14}, {"plugin:log", 1},
      {"plugin:updater", 4}, {"plugin:process", 2}, {"plugin:dialog", 3}};
  EXPECT_EQ(per_plugin, expected);
  // A grant needs the label "main" and a true third argument together; changing either one alone
  // turns the answer to false.
  for (const char* granted : {"plugin:window|start_dragging", "plugin:window|minimize", "plugin:window|toggle_maximize",
                              "plugin:window|close", "plugin:window|hide", "plugin:opener|open_url",
                              "plugin:dialog|message", "plugin:process|exit", "plugin:store|set"}) {
    EXPECT_TRUE(table.allows(granted, "main", true)) << granted;
    EXPECT_FALSE(table.allows(granted, "other", true)) << granted;
    EXPECT_FALSE(table.allows(granted, "main", false)) << granted;
  }
  // Seven of these belong to plugins that do have grants, which shows that access goes by command:
  // hide is granted and show is not. The fs and shell plugins have no grants.
  for (const char* refused : {"plugin:window|set_size", "plugin:window|set_position", "plugin:window|show",
                              "plugin:window|unminimize", "plugin:window|set_focus", "plugin:opener|open_path",
                              "plugin:dialog|confirm", "plugin:fs|read_file", "plugin:shell|execute"}) {
    EXPECT_FALSE(table.allows(refused, "main", true)) << refused;
  }
  EXPECT_EQ(gui::opener_url_scope(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(TrayText, UpdateItemByPhase) {
  struct Case {
    nlohmann::ordered_json snapshot;
    // An empty optional means that the snapshot gave no item at all, which differs from an item
    // whose text is empty.
    std::optional<TrayUpdateItem> expected;
  };
  // The version is taken as JSON so that a case can pass nullptr and get a JSON null.
  auto snap = [](const char* phase, nlohmann::ordered_json version, std::uint64_t done, std::uint64_t total) {
    return nlohmann::ordered_json{{"phase", phase}, {"version", version}, {"downloaded", done}, {"total", total}};
  };
  // The percentage is downloaded over total: 333 of 1000 gives 33, 120 of 100 is held at 100, and
  // a total of 0 drops the figure. A null version on "ready" falls back to a general word, but a
  // snapshot with its other fields missing, an unknown phase or a bare string gives no item.
  const Case cases[] = {
      {snap("downloading", "1.3.0", 0, 0), TrayUpdateItem{"正在下载更新", false}},
      {snap("downloading", "1.3.0", 333, 1000), TrayUpdateItem{"正在下载更新 33%", false}},
      {snap("downloading", "1.3.0", 120, 100), TrayUpdateItem{"正在下载更新 100%", false}},
      {snap("paused", nullptr, 50, 200), TrayUpdateItem{"更新下载已暂停 25%，继续…", true}},
      {snap("paused", nullptr, 50, 0), TrayUpdateItem{"更新下载已暂停，继续…", true}},
      {snap("verifying", nullptr, 1, 1), TrayUpdateItem{"正在校验更新包…", false}},
      {snap("ready", "1.3.0", 1, 1), TrayUpdateItem{"重启更新到 1.3.0", true}},
      {snap("ready", nullptr, 1, 1), TrayUpdateItem{"重启更新到 新版本", true}},
      {snap("error", nullptr, 0, 0), TrayUpdateItem{"更新下载失败，查看…", true}},
      {snap("idle", nullptr, 0, 0), TrayUpdateItem{std::nullopt, false}},
      {snap("checking", nullptr, 0, 0), TrayUpdateItem{std::nullopt, false}},
      {snap("available", "1.3.0", 0, 0), TrayUpdateItem{std::nullopt, false}},
      {snap("installing", "1.3.0", 1, 1), TrayUpdateItem{std::nullopt, false}},
      {snap("exploding", nullptr, 0, 0), std::nullopt},
      {nlohmann::ordered_json{{"phase", "ready"}}, std::nullopt},
      {nlohmann::ordered_json("ready"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_update_item(c.snapshot), c.expected) << c.snapshot.dump();
  }
}

}  // namespace
}  // namespace quarnelle
