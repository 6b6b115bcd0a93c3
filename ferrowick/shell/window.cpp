#include "ferrowick/shell/window.h"

#include <gtk/gtk.h>

namespace ferrowick::shell {
namespace {

MonitorInfo describe(GdkMonitor* monitor) {
  MonitorInfo info;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) info.name = model;
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {static_cast<unsigned>(geometry.width * scale), static_cast<unsigned>(geometry.height * scale)};
  info.work_position = {work.x * scale, work.y * scale};
  info.work_size = {static_cast<unsigned>(work.width * scale), static_cast<unsigned>(work.height * scale)};
  info.scale_factor = scale;
  return info;
}

}  // namespace

Window::Window(std::string label, GtkWindow* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {}

int Window::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

std::vector<MonitorInfo> Window::available_monitors() const {
  std::vector<MonitorInfo> monitors;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(describe(monitor));
  }
  return monitors;
}

std::optional<MonitorInfo> Window::primary_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<MonitorInfo> Window::current_monitor() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk_window);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<PhysicalPosition> Window::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{x * scale(), y * scale()};
}

std::optional<PhysicalSize> Window::outer_size() const {
  // The window is drawn without a system frame, so outer and inner agree.
  return inner_size();
}

std::optional<PhysicalSize> Window::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (w <= 0 || h <= 0) return std::nullopt;
  return PhysicalSize{static_cast<unsigned>(w * scale()), static_cast<unsigned>(h * scale())};
}

std::optional<double> Window::scale_factor() const { return static_cast<double>(scale()); }

bool Window::is_minimized() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

bool Window::is_maximized() const { return gtk_window_is_maximized(window_); }
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::is_focused() const { return gtk_window_is_active(window_); }

std::string Window::title() const {
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

void Window::set_position(PhysicalPosition position) {
  gtk_window_move(window_, position.x / scale(), position.y / scale());
}

void Window::set_inner_size(PhysicalSize size) {
  const int s = scale();
  gtk_window_resize(window_, std::max(1, static_cast<int>(size.w) / s), std::max(1, static_cast<int>(size.h) / s));
}

void Window::maximize() { gtk_window_maximize(window_); }
void Window::unmaximize() { gtk_window_unmaximize(window_); }
void Window::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
void Window::minimize() { gtk_window_iconify(window_); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void Window::focus() { gtk_window_present(window_); }
void Window::flush() { gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_))); }

void Window::start_dragging() { gtk_window_begin_move_drag(window_, press_button_, press_x_, press_y_, press_time_); }

void Window::note_button_press(int button, int x_root, int y_root, unsigned time) {
  press_button_ = button;
  press_x_ = x_root;
  press_y_ = y_root;
  press_time_ = time;
}

}  // namespace ferrowick::shell
