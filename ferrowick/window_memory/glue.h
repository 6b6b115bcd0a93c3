#pragma once
// Window-position memory, the part that talks to the window, the clock, the
// timers and the file. It manages one window (by label) and puts it back where
// it stood on the current combination of monitors: at start-up, after the
// monitors change, after a return from minimized and on every recall.
//
// Threads: every method is meant for the main thread (window queries and
// changes happen there); the state still sits behind one lock, never held
// across a window query, a log line or a file write. Nothing here reports an
// error to its caller.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ferrowick/window_memory/logic.h"

namespace ferrowick::window_memory {

// The managed window, as the memory sees it. Failed queries answer nullopt
// (or false).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual std::vector<ConnectedMonitor> monitors() = 0;
  virtual std::optional<ConnectedMonitor> primary_monitor() = 0;
  virtual std::optional<MonitorKey> current_monitor() = 0;
  virtual std::optional<Point> outer_position() = 0;
  virtual std::optional<Size> outer_size() = 0;
  virtual std::optional<Size> inner_size() = 0;
  virtual std::optional<double> scale_factor() = 0;
  virtual bool is_minimized() = 0;
  virtual bool is_maximized() = 0;
  virtual bool is_visible() = 0;
  virtual void set_position(Point position) = 0;
  virtual void set_inner_size(Size size) = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct WindowMemoryEnv {
  // Finds the window with the label; nullptr when it does not exist.
  std::function<WindowHost*(const std::string& label)> find_window;
  // Runs the task on the main thread after the delay.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> run_after;
  Clock now = [] { return std::chrono::steady_clock::now(); };
  // The application configuration directory (none: no file).
  std::optional<std::filesystem::path> config_dir;
  // The configured minimum logical size of a window label, when both are set.
  std::function<std::optional<Size>(const std::string& label)> minimum_logical_size;
};

struct WindowMemoryOptions {
  std::string label = "main";
  std::optional<std::filesystem::path> directory;  // none: the configuration directory
};

inline constexpr const char* kMemoryFileName = "window-memory.json";
inline constexpr const char* kOldPlacementFileName = "main-window-placement.json";
inline constexpr const char* kReasonScreensSettled = "显示器变化沉降后";
inline constexpr const char* kReasonRestored = "最小化恢复";

class WindowMemory {
 public:
  explicit WindowMemory(WindowMemoryEnv env);

  // Loads the file, takes over the older file once, places the hidden window.
  void init_window_memory(const WindowMemoryOptions& options);
  void record_placement(const std::string& reason);
  void on_window_geometry_event();
  void recall_main_window(const std::string& reason);
  bool correct_placement(const std::string& reason);
  void settle_check(const std::string& reason);

  // For tests and diagnostics: a copy of the memory.
  Memory memory_snapshot();
  std::optional<std::filesystem::path> file_path();

 private:
  struct State {
    std::string label = "main";
    std::optional<Size> minimum_logical_size;
    std::optional<std::filesystem::path> file_path;
    Memory memory;
    std::optional<std::string> signature;
    std::optional<std::chrono::steady_clock::time_point> minimized_at;
    std::optional<std::chrono::steady_clock::time_point> screen_changed_at;
    bool was_minimized = false;
    std::uint32_t pending_settle = 0;
    std::uint64_t save_generation = 0;
  };

  WindowHost* main_window();
  WindowSnapshot snapshot(WindowHost& window);
  void apply_geometry(WindowHost& window, Point position, Size size);
  void schedule_settle_check(std::chrono::milliseconds delay, const std::string& reason);
  void schedule_save(std::uint64_t generation);
  void save(std::uint64_t generation);

  WindowMemoryEnv env_;
  std::mutex lock_;
  std::optional<State> state_;  // registered by init_window_memory
};

}  // namespace ferrowick::window_memory
