// The log sink for the page: records go to the module target "webview".

#include "ferrowick/shell/plugins.h"
#include "shared/logging.h"

namespace ferrowick::shell {

void register_log_plugin(Shell& shell) {
  shell.register_plugin_command("plugin:log|log", [](PluginCall& c) {
    static const auto logger = quarnelle::module_logger("webview");
    const auto message = string_arg(c.args, "message").value_or("");
    // Levels as the page sends them: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
    switch (integer_arg(c.args, "level").value_or(3)) {
      case 1: logger->trace("{}", message); break;
      case 2: logger->debug("{}", message); break;
      case 4: logger->warn("{}", message); break;
      case 5: logger->error("{}", message); break;
      default: logger->info("{}", message); break;
    }
    c.reply.ok(nullptr);
  });
}

}  // namespace ferrowick::shell
