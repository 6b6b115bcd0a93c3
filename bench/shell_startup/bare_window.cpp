// The peers of the start-up bench: the plainest GTK 3 + WebKitGTK 4.1 program,
// one window of the desktop program's size with a web view loading a tiny
// page. Built twice: with WebKit's default settings, and (BARE_SAME_SETTINGS)
// with the two the desktop program sets, painting on the CPU
// (hardware-acceleration-policy NEVER) and the DOCUMENT_VIEWER cache model,
// so that its figures compare like with like. It prints one line on standard
// output once the page has painted its first content:
//   first-paint <milliseconds since the epoch>
// and runs until it is killed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// The page reports its own first contentful paint (or, where the browser
// keeps no paint entries, the moment of its first animation frame).
constexpr const char* kTinyPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body><p>Hello</p>
<script>
const report = (t) => window.webkit.messageHandlers.paint.postMessage(performance.timeOrigin + t);
const painted = performance.getEntriesByName('first-contentful-paint')[0];
if (painted) {
  report(painted.startTime);
} else if (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes('paint')) {
  new PerformanceObserver((list) => {
    const entry = list.getEntriesByName('first-contentful-paint')[0];
    if (entry) report(entry.startTime);
  }).observe({ type: 'paint', buffered: true });
} else {
  requestAnimationFrame(() => requestAnimationFrame(() => report(performance.now())));
}
</script></body></html>)HTML";

void on_paint(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::printf("first-paint %.3f\n", jsc_value_to_double(value));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1540, 880);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

#ifdef BARE_SAME_SETTINGS
  // Before the first view starts the web process.
  webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
#endif
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::paint", G_CALLBACK(on_paint), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "paint");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
#ifdef BARE_SAME_SETTINGS
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#endif
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kTinyPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
