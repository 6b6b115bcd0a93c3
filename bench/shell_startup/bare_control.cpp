/*
 * Accepts connections on a Unix socket and runs the script each one brings in the web view, all
 * through GLib callbacks. An incoming connection is read and checked at once, then travels as user
 * data through the asynchronous evaluation until its result is ready. Every path ends in the same
 * reply function, which closes the connection and drops the reference taken on arrival.
 */
#include "bare_control.h"

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

// Takes over the caller's reference, so it must be called exactly once for a connection, which
// must not be used afterwards.
void answer(GSocketConnection* connection, const std::string& reply) {
  const std::string line = reply + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  GSocketConnection* connection = static_cast<GSocketConnection*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer(connection, nlohmann::json{{"ok", false}, {"error", error ? error->message : "evaluation failed"}}.dump());
    if (error) g_error_free(error);
    return;
  }
  std::string text = "null";
  // A script that returns nothing gives undefined, which JSON cannot express, so the reply keeps
  // the text null.
  if (!jsc_value_is_undefined(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      text = json;
      g_free(json);
    }
  }
  g_object_unref(value);
  // The result is already JSON text, so it is spliced in as it stands; quoting it would turn it
  // into a string.
  answer(connection, "{\"ok\":true,\"result\":" + text + "}");
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer view) {
  // The service drops its own reference once this handler returns, while the answer comes later
  // from on_evaluated.
  g_object_ref(connection);
  // The bench writes its line as it connects: read at once, as the bench waits.
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  char* line = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
  g_object_unref(in);
  // With exceptions turned off, a missing or malformed line parses to a discarded value, which
  // fails the is_object test below.
  const auto request = nlohmann::json::parse(line ? line : "", nullptr, false);
  g_free(line);
  if (!request.is_object() || request.value("op", "") != "eval" || !request.contains("script") ||
      !request["script"].is_string()) {
    answer(connection, R"({"ok":false,"error":"only eval is served"})");
    return TRUE;
  }
  const std::string script = request["script"].get<std::string>();
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_evaluated, connection);
  return TRUE;
}

}  // namespace

bool serve_bare_control(WebKitWebView* view, const std::string& socket_path) {
  // Binding fails when a socket file from an earlier run still lies at this path.
  unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  const gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
  g_object_unref(address);
  if (!listening) {
    g_object_unref(service);
    return false;
  }
  // Lives as long as the process: the window runs until it is killed.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), view);
  g_socket_service_start(service);
  return true;
}
