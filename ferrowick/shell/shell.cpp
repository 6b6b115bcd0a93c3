/*
 * Starts GTK and WebKit, builds the configured windows and runs the main loop. Shell::create
 * prepares the shared state in Impl (directories, permissions, media listener, web context,
 * schemes) and then opens one window per configuration entry. Each window has a WindowBinding,
 * through which its GTK signals reach the single window-event handler. The handlers are set on the
 * finished Shell, so events that come earlier find none and are dropped. run() blocks until exit()
 * has stored a code and stopped the loop; a restart is an exit with a flag that can be read
 * afterwards.
 */
#include "ferrowick/shell/shell.h"

#include <gtk/gtk.h>

#include "ferrowick/shell/content_policy.h"
#include "ferrowick/shell/main_thread.h"
#include "ferrowick/shell/shell_impl.h"
#include "shared/logging.h"
#include "shared/user_dirs.h"

namespace ferrowick::shell {
namespace {

auto logger() { return quarnelle::module_logger("ferrowick::shell"); }

// Decodes the icon and makes it the default for all windows. Empty or undecodable data leaves the
// default as it was.
void set_default_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The loader has to be closed before its picture is complete. The picture belongs to the loader,
  // so only the loader is released below.
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

// Reports an event whose outcome the sender does not need. on_delete makes its own event instead,
// because it must read the handler's decision back.
void deliver(WindowBinding& binding, WindowEventKind kind) {
  auto& shell = *binding.shell;
  if (!shell.window_event_handler) return;
  WindowEvent event{kind};
  shell.window_event_handler(*binding.window, event);
}

// GTK sends one signal for both moving and resizing, so the last geometry is compared to tell them
// apart. Going from 800x600 at (100, 100) to 800x600 at (120, 100) reports Moved alone; the first
// event reports both.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& binding = *static_cast<WindowBinding*>(data);
  const bool moved = !binding.seen_configure || event->x != binding.last_x || event->y != binding.last_y;
  const bool resized = !binding.seen_configure || event->width != binding.last_w || event->height != binding.last_h;
  // The new geometry is stored before anything is delivered, so a handler that causes another
  // configure event is compared with current values.
  binding.seen_configure = true;
  binding.last_x = event->x;
  binding.last_y = event->y;
  binding.last_w = event->width;
  binding.last_h = event->height;
  if (resized) deliver(binding, WindowEventKind::Resized);
  if (moved) deliver(binding, WindowEventKind::Moved);
  // FALSE lets GTK go on with its own handling of the event.
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Minimising and restoring change what the window occupies without a
  // configure event on every desktop; report them as a resize.
  if (event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)) {
    deliver(*static_cast<WindowBinding*>(data), WindowEventKind::Resized);
  }
  return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  deliver(*static_cast<WindowBinding*>(data), WindowEventKind::ScaleFactorChanged);
}

// Asks the handler whether the window may close. TRUE keeps it open; FALSE lets the sender of the
// event destroy it, which is also what happens when no handler is set. The page's close command
// arrives here too.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& binding = *static_cast<WindowBinding*>(data);
  WindowEvent event{WindowEventKind::CloseRequested};
  if (binding.shell->window_event_handler) binding.shell->window_event_handler(*binding.window, event);
  return event.prevent_close ? TRUE : FALSE;
}

// Hands the window the button, the position and the time of each press. The position is relative
// to the screen, not the view, and FALSE lets the page receive the click as well.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& binding = *static_cast<WindowBinding*>(data);
  binding.window->note_button_press(static_cast<int>(event->button), static_cast<int>(event->x_root),
                                    static_cast<int>(event->y_root), event->time);
  return FALSE;
}

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's
// default. Requests for a new window are refused whatever their target.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // The windows show the application's own pages only; links to the web
    // are opened by the opener plugin in the desktop's browser.
    if (!target.starts_with(shell.app_origin() + "/") && target != "about:blank") {
      logger()->warn("navigation refused: {}", target);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Collects the scripts that run in the top frame at document start, before the page's own scripts,
// so the page finds the bridge ready. Frames inside the page do not get them. The caller owns the
// manager returned.
WebKitUserContentManager* make_content_manager(const Shell::Impl& shell) {
  const ShellConfig& config = shell.config;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  auto add_script = [&](std::string_view source) {
    // WebKit expects a null-terminated string, which a string_view does not promise, hence the
    // copy.
    std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  // The stream base is empty when the media listener did not start.
  add_script(bridge_page_script(config.media_scheme,
                                shell.media_listener ? shell.media_listener->stream_base() : std::string()));
  add_script(opener_page_script());
  add_script(dialog_page_script());
  return manager;
}

// Builds one window with its web view, connects the signals and starts loading the page, in that
// order. The finished binding is then handed to shell.windows.
void create_window(Shell::Impl& shell, const WindowConfig& config) {
  auto binding = std::make_unique<WindowBinding>();
  binding->shell = &shell;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  // The minimum applies only when both width and height are given; one alone has no effect.
  if (config.min_width && config.min_height) {
    GdkGeometry hints{};
    hints.min_width = *config.min_width;
    hints.min_height = *config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  WebKitUserContentManager* manager = make_content_manager(shell);
  // The context and the content manager can be set only while the view is being constructed, so
  // both are passed here.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager", manager, nullptr));
  g_object_unref(manager);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  // Painted by the CPU, never composited on the GPU: the lowest memory and
  // the quickest first paint, the same picture on every machine
  // (docs/architecture.md, "The desktop window").
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The view is shown even if the window is to stay hidden, so that showing the window later is
  // enough to reveal the page.
  gtk_widget_show(view);

  binding->window = std::make_unique<Window>(config.label, GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
  // The bridge is attached before the page is loaded, so that it is in place when the page's first
  // script runs.
  attach_bridge(shell, *binding, webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)));

  // The signals keep this plain pointer. It stays valid when the unique_ptr moves into
  // shell.windows, because the binding itself does not move.
  gpointer data = binding.get();
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), data);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), data);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), data);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), data);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), data);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);

  const std::string page = config.url.empty() ? "index.html" : config.url;
  // The load begins after the signals are connected, so the first navigation also passes
  // on_decide_policy. A hidden window loads its page too.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (shell.app_origin() + "/" + page).c_str());
  if (config.visible) gtk_widget_show(window);
  shell.windows.push_back(std::move(binding));
}

// The web context over `data_manager`, its web processes held to `pressure`.
WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data_manager, const WebMemoryPressure& pressure) {
  // A limit of 0 keeps WebKit's own memory settings.
  if (pressure.limit_mb == 0) return webkit_web_context_new_with_website_data_manager(data_manager);
  const std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> settings(
      webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), pressure.limit_mb);
  // The thresholds are fractions of the limit: with a limit of 1000 MB, 0.5 stands for 500 MB.
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), pressure.conservative_threshold);
  webkit_memory_pressure_settings_set_strict_threshold(settings.get(), pressure.strict_threshold);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), pressure.poll_seconds);
  // The pressure settings can be given only at construction. The context takes its own copy, so
  // the local one is freed on return.
  return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                         "memory-pressure-settings", settings.get(), nullptr));
}

}  // namespace

// False as long as the view has no address. The slash closes the origin, as in on_decide_policy.
bool Shell::Impl::is_local_page(WebKitWebView* view) const {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string_view(uri).starts_with(app_origin() + "/");
}

// Fails when there is no display or no data directory. A media listener that does not start is
// only logged, and the shell works without it.
quarnelle::Result<std::unique_ptr<Shell>> Shell::create(ShellConfig config) {
  // The web process's allocator keeps at most two heaps instead of one per
  // thread that ever allocated: the players' and the engine's threads
  // otherwise leave arenas behind that grow over a day of use. WebKit's
  // processes take the environment from here; it is set before GTK starts
  // threads that read it, and a value the person set holds.
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
  // gtk_init would end the process when no display can be opened; this form lets the caller
  // receive an error.
  if (!gtk_init_check(nullptr, nullptr)) {
    return quarnelle::fail(quarnelle::AppError::custom("无法连接图形界面（DISPLAY 不可用）"));
  }
  auto impl = std::make_unique<Impl>();
  auto data_dir = quarnelle::app_data_dir(config.identity.identifier);
  if (!data_dir) return quarnelle::fail(quarnelle::AppError::custom("找不到应用数据目录"));
  impl->data_dir = *data_dir;
  impl->config_dir = quarnelle::app_config_dir(config.identity.identifier);
  impl->media_scope = AssetScope(config.media_scope, impl->data_dir);
  impl->permissions = PermissionTable(config.permissions);
  // Moved only after the identity, scope and permissions have been read from `config`; from here
  // on only impl->config may be used.
  impl->config = std::move(config);
  impl->page_policy = impl->config.content_security_policy;
  if (auto listener = MediaListener::start(impl->media_scope, impl->app_origin())) {
    impl->media_listener = std::move(*listener);
    // An empty policy stays empty: no policy header is sent then, so there is nothing to extend.
    if (!impl->page_policy.empty()) {
      impl->page_policy = with_media_origin(impl->page_policy, impl->media_listener->origin());
    }
  } else {
    logger()->warn("media listener not started, clips play from a copy: {}", listener.error().text);
  }

  // The page's local storage and other web data live with the rest of the
  // program's state in the data directory, not in a folder WebKit names after
  // the executable.
  const auto web_data_dir = impl->data_dir / "webview";
  const auto web_cache_dir =
      std::filesystem::path(g_get_user_cache_dir()) / impl->config.identity.identifier / "webview";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", web_data_dir.c_str(), "base-cache-directory", web_cache_dir.c_str(), nullptr);
  impl->context = make_web_context(data_manager, impl->config.web_memory_pressure);
  // The context holds its own reference to the data manager.
  g_object_unref(data_manager);
  // The windows show one local page whose files come from memory: the
  // caches a browser keeps for web pages would only hold memory.
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Has to be set before the first web process starts, and so before any window is created.
  if (!impl->config.web_process_extensions_dir.empty()) {
    webkit_web_context_set_web_extensions_directory(impl->context, impl->config.web_process_extensions_dir.c_str());
  }
  register_schemes(*impl);
  set_default_icon(impl->config.icon_png);

  // Taken before `impl` moves into the Shell. The Impl keeps its address, so the pointer remains
  // good for the Shell's lifetime.
  Impl* raw = impl.get();
  // Pages may be touched only on the main thread, so the event is passed there whichever thread
  // emitted it. Name and payload move into the closure, which may run after the emitter has
  // returned.
  impl->events.set_page_forwarder([raw](std::string name, nlohmann::ordered_json payload) {
    run_on_main(
        [raw, name = std::move(name), payload = std::move(payload)] { forward_event_to_pages(*raw, name, payload); });
  });
  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  // Windows come last: by now the schemes are registered and the Shell's constructor has set
  // `owner`.
  for (const auto& window : raw->config.windows) create_window(*raw, window);
  return shell;
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// The forwarder holds a plain pointer to the Impl, so it is taken out before the Impl goes.
Shell::~Shell() { impl_->events.set_page_forwarder({}); }

const ShellConfig& Shell::config() const { return impl_->config; }
const std::filesystem::path& Shell::data_dir() const { return impl_->data_dir; }
std::optional<std::filesystem::path> Shell::config_dir() const { return impl_->config_dir; }
EventHub& Shell::events() { return impl_->events; }

// Gives nullptr for an unknown label and the first match if a label occurs twice. The window still
// belongs to the shell.
Window* Shell::window(std::string_view label) {
  for (auto& binding : impl_->windows) {
    if (binding->window->label() == label) return binding->window.get();
  }
  return nullptr;
}

void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void Shell::set_window_event_handler(WindowEventHandler handler) { impl_->window_event_handler = std::move(handler); }
// Registering a key again replaces the earlier handler.
void Shell::register_plugin_command(std::string key, PluginHandler handler) {
  impl_->plugins[std::move(key)] = std::move(handler);
}

namespace {
// Carries the callback through WebKit's untyped data pointer; on_evaluated takes it over and
// deletes it.
struct EvaluationRequest {
  std::function<void(bool, std::string)> done;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the request on both the failure and the success path.
  std::unique_ptr<EvaluationRequest> request(static_cast<EvaluationRequest*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    request->done(false, error ? error->message : "evaluation failed");
    if (error) g_error_free(error);
    return;
  }
  // The result is JSON text: a script returning the string a gives "a" with its quotes. Undefined,
  // or a value that has no JSON form, gives null.
  std::string text = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      text = json;
      g_free(json);
    }
  }
  g_object_unref(value);
  request->done(true, std::move(text));
}
}  // namespace

void Shell::evaluate_in_page(Window& window, std::string script,
                             std::function<void(bool ok, std::string result)> done) {
  // The script is the body of an async function: it needs `return` to give a result, and a
  // returned promise is awaited. The length -1 means the text is null-terminated. `done` is called
  // later, from the main loop.
  webkit_web_view_call_async_javascript_function(window.web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_evaluated, new EvaluationRequest{std::move(done)});
}

// Blocks until the main loop ends, and only then reads the code that exit() stored.
int Shell::run() {
  gtk_main();
  return impl_->exit_code.load();
}

// The code is stored before the quit is passed to the main thread, so run() finds it when the loop
// ends.
void Shell::exit(int code) {
  impl_->exit_code = code;
  run_on_main([] { gtk_main_quit(); });
}

// The flag is set before the exit begins, so whoever reads restart_requested() after run() sees
// it.
void Shell::request_restart() {
  impl_->restart = true;
  exit(0);
}

bool Shell::restart_requested() const { return impl_->restart.load(); }

// Queues a prepared answer; answers are taken in the order they were added.
void Shell::answer_next_file_dialog(nlohmann::ordered_json answer) {
  impl_->file_dialog_answers.push_back(std::move(answer));
}

// Each answer is handed out once. An empty queue gives nullopt.
std::optional<nlohmann::ordered_json> Shell::take_file_dialog_answer() {
  if (impl_->file_dialog_answers.empty()) return std::nullopt;
  auto answer = std::move(impl_->file_dialog_answers.front());
  impl_->file_dialog_answers.pop_front();
  return answer;
}

}  // namespace ferrowick::shell
