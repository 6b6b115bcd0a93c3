// The application and event commands of the shell.

#include "ferrowick/shell/plugins.h"

namespace ferrowick::shell {

// The handlers hold `shell` by reference, so it must outlive them. `identity` is copied into each
// handler that needs it and reads the configuration anew at each call, not once at registration.
void register_core_plugins(Shell& shell) {
  auto identity = [&shell] { return shell.config().identity; };
  shell.register_plugin_command("plugin:app|version", [identity](PluginCall& c) { c.reply.ok(identity().version); });
  shell.register_plugin_command("plugin:app|name", [identity](PluginCall& c) { c.reply.ok(identity().product_name); });
  shell.register_plugin_command("plugin:app|identifier",
                                [identity](PluginCall& c) { c.reply.ok(identity().identifier); });
  shell.register_plugin_command("plugin:app|shell_version", [](PluginCall& c) { c.reply.ok("ferrowick 1.0"); });
  // Null is a successful answer here, not an error: the page's promise resolves.
  shell.register_plugin_command("plugin:app|bundle_type", [](PluginCall& c) { c.reply.ok(nullptr); });
  shell.register_plugin_command("plugin:app|supports_multiple_windows", [](PluginCall& c) { c.reply.ok(false); });

  // Page listeners live in the page; the back end only forwards page emits.
  shell.register_plugin_command("plugin:event|emit", [&shell](PluginCall& c) {
    auto name = string_arg(c.args, "event");
    // The missing name is answered and the handler left at once, so nothing is emitted and the
    // call gets one reply.
    if (!name) return c.reply.error(missing_arg_text(c.key, "event"));
    // An absent payload reaches the listeners as JSON null. The emit comes before the reply.
    shell.events().emit(*name, c.args.value("payload", nlohmann::ordered_json()));
    c.reply.ok(nullptr);
  });
  shell.register_plugin_command("plugin:event|emit_to", [&shell](PluginCall& c) {
    auto name = string_arg(c.args, "event");
    if (!name) return c.reply.error(missing_arg_text(c.key, "event"));
    shell.events().emit(*name, c.args.value("payload", nlohmann::ordered_json()));
    c.reply.ok(nullptr);
  });
}

}  // namespace ferrowick::shell
