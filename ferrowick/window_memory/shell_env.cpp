/*
 * Implements the window memory's environment on top of the shell. ShellWindowHost forwards queries
 * and changes to one shell window and converts between the two sets of types.
 * shell_window_memory_env fills the environment with callbacks that look windows up by label, post
 * delayed tasks to the main thread and read the window configuration. The callbacks that need the
 * shell hold a reference to it and ask it anew on each call.
 */
#include "ferrowick/window_memory/shell_env.h"

#include <map>

#include "ferrowick/shell/main_thread.h"

namespace ferrowick::window_memory {
namespace {

ConnectedMonitor to_connected(const shell::MonitorInfo& info) {
  ConnectedMonitor out;
  out.key = {info.name, info.position.x, info.position.y, info.size.w, info.size.h};
  out.work_w = info.work_size.w;
  out.work_h = info.work_size.h;
  out.scale_factor = info.scale_factor;
  return out;
}

MonitorKey to_key(const shell::MonitorInfo& info) { return to_connected(info).key; }

// Holds a plain reference and does not own the window, which must outlive any use of the host.
class ShellWindowHost final : public WindowHost {
 public:
  explicit ShellWindowHost(shell::Window& window) : window_(window) {}

  std::vector<ConnectedMonitor> monitors() override {
    std::vector<ConnectedMonitor> out;
    for (const auto& info : window_.available_monitors()) out.push_back(to_connected(info));
    return out;
  }
  std::optional<ConnectedMonitor> primary_monitor() override {
    auto info = window_.primary_monitor();
    if (!info) return std::nullopt;
    return to_connected(*info);
  }
  std::optional<MonitorKey> current_monitor() override {
    auto info = window_.current_monitor();
    if (!info) return std::nullopt;
    return to_key(*info);
  }
  std::optional<Point> outer_position() override {
    auto p = window_.outer_position();
    if (!p) return std::nullopt;
    return Point{p->x, p->y};
  }
  std::optional<Size> outer_size() override { return size(window_.outer_size()); }
  std::optional<Size> inner_size() override { return size(window_.inner_size()); }
  std::optional<double> scale_factor() override { return window_.scale_factor(); }
  bool is_minimized() override { return window_.is_minimized(); }
  bool is_maximized() override { return window_.is_maximized(); }
  bool is_visible() override { return window_.is_visible(); }
  void set_position(Point p) override { window_.set_position({p.x, p.y}); }
  void set_inner_size(Size s) override { window_.set_inner_size({s.w, s.h}); }
  void maximize() override { window_.maximize(); }
  void unmaximize() override { window_.unmaximize(); }
  void unminimize() override { window_.unminimize(); }
  void show() override { window_.show(); }
  void focus() override { window_.focus(); }

 private:
  // Shared by the outer and inner size queries; a failed query stays nullopt instead of becoming
  // 0x0.
  static std::optional<Size> size(std::optional<shell::PhysicalSize> s) {
    if (!s) return std::nullopt;
    return Size{s->w, s->h};
  }
  shell::Window& window_;
};

}  // namespace

WindowMemoryEnv shell_window_memory_env(shell::Shell& shell) {
  // std::function needs copyable captures, and a map of unique_ptr is not copyable. The shared_ptr
  // solves that and lets copies of the environment use the same hosts.
  auto hosts = std::make_shared<std::map<std::string, std::unique_ptr<ShellWindowHost>>>();
  WindowMemoryEnv env;
  env.find_window = [&shell, hosts](const std::string& label) -> WindowHost* {
    shell::Window* window = shell.window(label);
    if (!window) return nullptr;
    // A new label inserts an empty pointer, which the next line fills. The map owns the host, so
    // callers must not delete the pointer they get.
    auto& host = (*hosts)[label];
    if (!host) host = std::make_unique<ShellWindowHost>(*window);
    return host.get();
  };
  env.run_after = [](std::chrono::milliseconds delay, std::function<void()> task) {
    shell::run_on_main_after(delay, std::move(task));
  };
  // Read once, when the environment is built; the minimum size below is looked up on each call.
  env.config_dir = shell.config_dir();
  env.minimum_logical_size = [&shell](const std::string& label) -> std::optional<Size> {
    for (const auto& window : shell.config().windows) {
      // An entry with just one of the two minimums is passed over as if it had none. The casts
      // drop any fraction.
      if (window.label == label && window.min_width && window.min_height) {
        return Size{static_cast<std::uint32_t>(*window.min_width), static_cast<std::uint32_t>(*window.min_height)};
      }
    }
    return std::nullopt;
  };
  return env;
}

}  // namespace ferrowick::window_memory
