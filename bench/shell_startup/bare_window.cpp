// The peers of the start-up bench: the plainest GTK 3 + WebKitGTK 4.1 program,
// one window of the desktop program's size with a web view loading a tiny
// page. Built twice: with WebKit's default settings, and (BARE_SAME_SETTINGS)
// with the two the desktop program sets, painting on the CPU
// (hardware-acceleration-policy NEVER) and the DOCUMENT_VIEWER cache model,
// so that its figures compare like with like. It prints one line on standard
// output once the page has painted its first content:
//   first-paint <milliseconds since the epoch>
// and runs until it is killed.
// Built a third time (BARE_PAGE_DIR) it shows the program's own built page,
// served from its files under the program's scheme, with the program's
// settings and no back end: what the page costs apart from the core. A stub
// bridge answers the page's `list_projects` with the works given as JSON in
// the variable BARE_WORKS (none without it) and refuses every other command.
// Given BARE_ANSWERS, its bridge answers every command from a recording of
// the program's answers instead, and given BARE_CONTROL (a socket path) it
// takes scripts to run in the page there (bare_control.h), so a bench can
// drive it as it drives the program. BARE_PAGE_FOLDER, where set, is the
// built page's folder instead of the program's (an older build of the page,
// to time the program against the page as it was).
// The page's first paint is reported by a script added before the page's own,
// and so is its first works card (the mark the works page sets in the frame
// that paints it):
//   first-card <milliseconds since the epoch>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef BARE_PAGE_DIR
#include "bare_control.h"
#endif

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

#ifdef BARE_PAGE_DIR
constexpr const char* kPaintReport = R"JS(
new PerformanceObserver((list) => {
  const entry = list.getEntriesByName('first-contentful-paint')[0];
  if (entry) window.webkit.messageHandlers.paint.postMessage(performance.timeOrigin + entry.startTime);
}).observe({ type: 'paint', buffered: true });
new PerformanceObserver((list) => {
  const entry = list.getEntriesByName('works-first-card')[0];
  if (entry) window.webkit.messageHandlers.card.postMessage(performance.timeOrigin + entry.startTime);
}).observe({ type: 'mark', buffered: true });)JS";

// The page's bridge without a back end, answering from a recording of the
// program's bridge: the file BARE_ANSWERS holds a JSON object of the reply
// texts the program gave, each under its command's name, a space and its
// arguments as JSON (`list_projects {}`). A reply is parsed anew for every call, as the
// program's bridge does; a call the recording does not hold fails as an unknown
// command does, and is counted in `window.__bareMisses` (with the first few
// of them) for the bench to read.
std::string recorded_bridge_script(const char* answers_file) {
  gchar* answers = nullptr;
  if (!g_file_get_contents(answers_file, &answers, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", answers_file);
    std::exit(1);
  }
  std::string script = std::string(R"JS((() => {
  const answers = new Map(Object.entries()JS") +
                       answers + R"JS());
  const misses = { count: 0, first: [] };
  const ipc = {
    invoke(cmd, args) {
      const key = `${cmd} ${JSON.stringify(args === undefined ? {} : args)}`;
      const text = answers.get(key);
      if (text === undefined) {
        misses.count++;
        if (misses.first.length < 20 && !misses.first.includes(key)) misses.first.push(key.slice(0, 200));
        return Promise.reject(`Command ${cmd} not found`);
      }
      const reply = JSON.parse(text);
      return reply.ok ? Promise.resolve(reply.value) : Promise.reject(reply.error);
    },
    listen() { return () => {}; },
    convertFileSrc(path) { return path; },
  };
  Object.defineProperty(window, "__QUARNELLE_IPC__", { value: Object.freeze(ipc) });
  Object.defineProperty(window, "__bareMisses", { value: misses });
})();)JS";
  g_free(answers);
  return script;
}

// The page's bridge without a back end: `list_projects` answers a copy of
// the works, every other command fails as an unknown one does.
std::string stub_bridge_script() {
  if (const char* answers_file = std::getenv("BARE_ANSWERS")) return recorded_bridge_script(answers_file);
  const char* works = std::getenv("BARE_WORKS");
  return std::string(R"JS((() => {
  const works = )JS") +
         (works && *works ? works : "[]") + R"JS(;
  const ipc = {
    invoke(cmd) {
      if (cmd === "list_projects") return Promise.resolve(JSON.parse(JSON.stringify(works)));
      return Promise.reject(`Command ${cmd} not found`);
    },
    listen() { return () => {}; },
    convertFileSrc(path) { return path; },
  };
  Object.defineProperty(window, "__QUARNELLE_IPC__", { value: Object.freeze(ipc) });
})();)JS";
}

void add_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void on_card(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::printf("first-card %.3f\n", jsc_value_to_double(value));
  std::fflush(stdout);
}

const char* mime_of(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Serves quarnelle://localhost/<path> from the page's build folder.
void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  const char* folder = std::getenv("BARE_PAGE_FOLDER");
  const std::string file = std::string(folder && *folder ? folder : BARE_PAGE_DIR) + path;
  if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    if (!error) error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mime_of(path));
  g_object_unref(stream);
}
#endif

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
#ifdef BARE_PAGE_DIR
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "quarnelle", serve_page_file, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "quarnelle");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                              "quarnelle");
  g_signal_connect(manager, "script-message-received::card", G_CALLBACK(on_card), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "card");
  add_script(manager, stub_bridge_script());
  add_script(manager, kPaintReport);
#endif
#ifdef BARE_PAGE_DIR
  // The memory bench's probe into the web process, as the program loads it.
  if (const char* extensions = std::getenv("BARE_WEB_EXTENSIONS")) {
    webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), extensions);
  }
#endif
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
#ifdef BARE_SAME_SETTINGS
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#endif
  gtk_container_add(GTK_CONTAINER(window), view);
#ifdef BARE_PAGE_DIR
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quarnelle://localhost/index.html");
#else
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kTinyPage, "about:blank");
#endif
#ifdef BARE_PAGE_DIR
  if (const char* control = std::getenv("BARE_CONTROL");
      control && !serve_bare_control(WEBKIT_WEB_VIEW(view), control)) {
    std::fprintf(stderr, "cannot listen on %s\n", control);
    return 1;
  }
#endif
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
