// Opens addresses and reveals files with the desktop's default application.

#include <gio/gio.h>

#include <filesystem>

#include "ferrowick/shell/glob_match.h"
#include "ferrowick/shell/plugins.h"

namespace ferrowick::shell {
namespace {

// With an empty scope no address matches, so every open_url call is refused.
bool url_in_scope(const ShellConfig& config, std::string_view url) {
  for (const auto& pattern : config.opener_url_scope) {
    if (wildcard_matches(pattern, url)) return true;
  }
  return false;
}

// Replies exactly once on either path, so callers must not reply after it.
void launch_uri(PluginCall& call, const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The error text is used before the error is freed.
    call.reply.error(error ? error->message : "no application to open it");
    if (error) g_error_free(error);
    return;
  }
  call.reply.ok(nullptr);
}

}  // namespace

void register_opener_plugin(Shell& shell) {
  shell.register_plugin_command("plugin:opener|open_url", [&shell](PluginCall& c) {
    auto url = string_arg(c.args, "url");
    if (!url) return c.reply.error(missing_arg_text(c.key, "url"));
    // Checked before the launch, so a refused address never reaches the desktop.
    if (!url_in_scope(shell.config(), *url)) {
      return c.reply.error("Not allowed to open url " + *url);
    }
    launch_uri(c, *url);
  });
  shell.register_plugin_command("plugin:opener|reveal_item_in_dir", [](PluginCall& c) {
    auto path = string_arg(c.args, "path");
    if (!path) return c.reply.error(missing_arg_text(c.key, "path"));
    std::error_code ec;
    // With the error code this overload does not throw; a lookup that fails counts as a missing
    // path.
    if (!std::filesystem::exists(*path, ec)) return c.reply.error("path does not exist: " + *path);
    GFile* folder = g_file_new_for_path(std::filesystem::path(*path).parent_path().c_str());
    char* uri = g_file_get_uri(folder);
    launch_uri(c, uri);
    // Freed only after launch_uri has returned, whatever its outcome.
    g_free(uri);
    g_object_unref(folder);
  });
}

}  // namespace ferrowick::shell
