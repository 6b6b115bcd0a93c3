// The command bridge: page → (permission check for plugin commands) → plugin
// or application handler → exactly one reply, and events → page listeners.

#include <fmt/format.h>

#include "ferrowick/shell/main_thread.h"
#include "ferrowick/shell/shell_impl.h"
#include "shared/logging.h"
#include "shared/plain_json.h"

namespace ferrowick::shell {
namespace {

constexpr const char* kHandlerName = "ipc";
constexpr std::string_view kPluginPrefix = "plugin:";

auto logger() { return quarnelle::module_logger("ferrowick::shell"); }

// Every reply resolves the page's promise with an envelope; the page script
// turns {"ok":false} into a rejection with the error value, so error objects
// (CommandError) reach the page intact.
CallReply make_reply(const std::string& command, WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // Both sinks hand the envelope's text to the page; only one of them runs.
  auto send = [reply, context](std::string text) {
    run_on_main([reply, context, text = std::move(text)] {
      JSCValue* result = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  return CallReply(
      command,
      [send](bool ok, nlohmann::ordered_json value) {
        nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
        envelope["ok"] = ok;
        envelope[ok ? "value" : "error"] = std::move(value);
        send(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      },
      [send](std::string json_text) { send("{\"ok\":true,\"value\":" + json_text + "}"); });
}

void route_call(Shell::Impl& shell, WindowBinding& binding, CommandCall call) {
  if (std::string_view(call.name).starts_with(kPluginPrefix)) {
    const bool local = shell.is_local_page(binding.window->web_view());
    if (!shell.permissions.allows(call.name, binding.window->label(), local)) {
      logger()->warn("plugin command refused: {}", call.name);
      call.reply.error(refused_command_text(call.name));
      return;
    }
    auto it = shell.plugins.find(call.name);
    if (it == shell.plugins.end()) return;  // the dropped reply answers "not found"
    PluginCall plugin_call{call.name, std::move(call.args), *binding.window, std::move(call.reply)};
    // Arguments come from the page; a mistyped one that a handler reads with
    // the JSON library's throwing accessors is an error answer, not a crash.
    try {
      it->second(plugin_call);
    } catch (const std::exception& error) {
      logger()->warn("plugin command {} failed: {}", plugin_call.key, error.what());
      plugin_call.reply.error(fmt::format("invalid args for command `{}`: {}", plugin_call.key, error.what()));
    }
    return;
  }
  if (shell.command_handler) shell.command_handler(std::move(call));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& binding = *static_cast<WindowBinding*>(data);
  auto& shell = *binding.shell;
  nlohmann::ordered_json message;
  if (char* text = jsc_value_to_json(value, 0)) {
    // The plain reader builds a call of many members in linear time.
    message = quarnelle::parse_plain_json(text).value_or(nullptr);
    g_free(text);
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  CommandCall call;
  call.name = message["cmd"].get<std::string>();
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = *args;
  call.window_label = binding.window->label();
  call.reply = make_reply(call.name, reply, jsc_value_get_context(value));
  route_call(shell, binding, std::move(call));
  return TRUE;
}

}  // namespace

void attach_bridge(Shell::Impl&, WindowBinding& binding, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), &binding);
}

void forward_event_to_pages(Shell::Impl& shell, const std::string& name, const nlohmann::ordered_json& payload) {
  // JSON is valid script; both values are passed as literals, never as code.
  const std::string script =
      "window.__QUARNELLE_IPC__ && window.__QUARNELLE_IPC__.deliver(" +
      nlohmann::ordered_json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," +
      payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  for (auto& binding : shell.windows) {
    if (!shell.is_local_page(binding->window->web_view())) continue;
    webkit_web_view_evaluate_javascript(binding->window->web_view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

}  // namespace ferrowick::shell
