// Exit and restart of the process from the page.

#include "ferrowick/shell/plugins.h"

namespace ferrowick::shell {

void register_process_plugin(Shell& shell) {
  shell.register_plugin_command("plugin:process|exit", [&shell](PluginCall& c) {
    const auto code = integer_arg(c.args, "code").value_or(0);
    c.reply.ok(nullptr);
    shell.exit(static_cast<int>(code));
  });
  shell.register_plugin_command("plugin:process|restart", [&shell](PluginCall& c) {
    c.reply.ok(nullptr);
    shell.request_restart();
  });
}

}  // namespace ferrowick::shell
