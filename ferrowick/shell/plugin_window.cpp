// Window commands the page may use on its own window (the permission table
// decides which of them are granted).

#include <gtk/gtk.h>

#include "ferrowick/shell/plugins.h"

namespace ferrowick::shell {
namespace {

// An unknown position becomes JSON null. The braced pairs each begin with a string, which makes
// the JSON library build an object from them and not an array.
nlohmann::ordered_json position_json(std::optional<PhysicalPosition> p) {
  if (!p) return nullptr;
  return {{"x", p->x}, {"y", p->y}};
}

// As position_json: null when the size is unknown, otherwise an object.
nlohmann::ordered_json size_json(std::optional<PhysicalSize> s) {
  if (!s) return nullptr;
  return {{"width", s->w}, {"height", s->h}};
}

// Gives null when there is no monitor. A monitor without a name still yields the "name" key, with
// null as its value, so the page finds the same keys each time.
nlohmann::ordered_json monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return nullptr;
  nlohmann::ordered_json out;
  out["name"] = m->name ? nlohmann::ordered_json(*m->name) : nlohmann::ordered_json(nullptr);
  out["position"] = position_json(m->position);
  out["size"] = size_json(m->size);
  out["workArea"] = {{"position", position_json(m->work_position)}, {"size", size_json(m->work_size)}};
  out["scaleFactor"] = m->scale_factor;
  return out;
}

using Query = std::function<nlohmann::ordered_json(Window&)>;
using Action = std::function<void(Window&)>;

}  // namespace

// Two tables drive most of the registration: a query answers with its result, an action runs and
// answers null. Each name gets the prefix "plugin:window|", so "hide" is reached as
// "plugin:window|hide", and each handler works on the window given in the call. To add a plain
// command, add a row to the fitting table.
void register_window_plugin(Shell& shell) {
  const std::pair<const char*, Query> queries[] = {
      {"is_minimized", [](Window& w) { return nlohmann::ordered_json(w.is_minimized()); }},
      {"is_maximized", [](Window& w) { return nlohmann::ordered_json(w.is_maximized()); }},
      {"is_visible", [](Window& w) { return nlohmann::ordered_json(w.is_visible()); }},
      {"is_focused", [](Window& w) { return nlohmann::ordered_json(w.is_focused()); }},
      {"is_decorated", [&shell](Window& w) {
         // The answer comes from the configuration entry with the window's label, which is also
         // what create_window gives to GTK.
         for (const auto& c : shell.config().windows)
           if (c.label == w.label()) return nlohmann::ordered_json(c.decorations);
         // A window without a configuration entry counts as decorated.
         return nlohmann::ordered_json(true);
       }},
      {"is_resizable", [](Window&) { return nlohmann::ordered_json(true); }},
      {"is_fullscreen", [](Window&) { return nlohmann::ordered_json(false); }},
      {"is_maximizable", [](Window&) { return nlohmann::ordered_json(true); }},
      {"is_minimizable", [](Window&) { return nlohmann::ordered_json(true); }},
      {"is_closable", [](Window&) { return nlohmann::ordered_json(true); }},
      {"is_enabled", [](Window&) { return nlohmann::ordered_json(true); }},
      {"is_always_on_top", [](Window&) { return nlohmann::ordered_json(false); }},
      {"title", [](Window& w) { return nlohmann::ordered_json(w.title()); }},
      {"scale_factor", [](Window& w) { return nlohmann::ordered_json(w.scale_factor().value_or(1.0)); }},
      {"inner_size", [](Window& w) { return size_json(w.inner_size()); }},
      {"outer_size", [](Window& w) { return size_json(w.outer_size()); }},
      {"inner_position", [](Window& w) { return position_json(w.outer_position()); }},
      {"outer_position", [](Window& w) { return position_json(w.outer_position()); }},
      {"current_monitor", [](Window& w) { return monitor_json(w.current_monitor()); }},
      {"primary_monitor", [](Window& w) { return monitor_json(w.primary_monitor()); }},
      {"available_monitors", [](Window& w) {
         // Starts as an explicit array so that the page gets `[]`, not null, when there are no
         // monitors.
         auto list = nlohmann::ordered_json::array();
         for (const auto& m : w.available_monitors()) list.push_back(monitor_json(m));
         return list;
       }},
      {"theme", [](Window&) { return nlohmann::ordered_json(nullptr); }},
  };
  // The table lives only until this function returns, so each handler captures its own copy of the
  // query.
  for (const auto& [name, query] : queries) {
    shell.register_plugin_command(std::string("plugin:window|") + name,
                                  [query](PluginCall& c) { c.reply.ok(query(c.window)); });
  }

  const std::pair<const char*, Action> actions[] = {
      {"minimize", [](Window& w) { w.minimize(); }},
      {"maximize", [](Window& w) { w.maximize(); }},
      {"toggle_maximize", [](Window& w) { w.toggle_maximize(); }},
      {"internal_toggle_maximize", [](Window& w) { w.toggle_maximize(); }},
      {"hide", [](Window& w) { w.hide(); }},
      {"start_dragging", [](Window& w) { w.start_dragging(); }},
  };
  for (const auto& [name, action] : actions) {
    shell.register_plugin_command(std::string("plugin:window|") + name, [action](PluginCall& c) {
      action(c.window);
      c.reply.ok(nullptr);
    });
  }
  // Closing from the page is a close request like the frame's button: the
  // window-event handler decides what it means.
  shell.register_plugin_command("plugin:window|close", [](PluginCall& c) {
    // Builds the delete event that GDK would send for the frame's close button, so it passes
    // through the window's "delete-event" signal and on_delete in shell.cpp.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(c.window.gtk_window()));
    // The event needs its own reference to the GDK window, since gdk_event_free releases it. A
    // widget that is not realized has no GDK window, and the field stays null.
    event->any.window = gdk_window ? GDK_WINDOW(g_object_ref(gdk_window)) : nullptr;
    event->any.send_event = TRUE;
    // A true result means a handler stopped the close. Otherwise the window is destroyed here, as
    // GTK does itself for a delete event that arrives through its main loop.
    if (!gtk_widget_event(GTK_WIDGET(c.window.gtk_window()), event)) {
      gtk_widget_destroy(GTK_WIDGET(c.window.gtk_window()));
    }
    gdk_event_free(event);
    c.reply.ok(nullptr);
  });
}

}  // namespace ferrowick::shell
