#pragma once
// A shell window: queries and changes in physical pixels. Every method must be
// called on the main thread (use run_on_main from other threads). A failed
// query answers nullopt (or false for the yes/no questions).

#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace ferrowick::shell {

struct PhysicalPosition {
  int x = 0;
  int y = 0;
};
struct PhysicalSize {
  unsigned w = 0;
  unsigned h = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;  // the area not covered by panels
  double scale_factor = 1.0;
};

enum class WindowEventKind { Resized, Moved, ScaleFactorChanged, CloseRequested };

class Window {
 public:
  Window(std::string label, GtkWindow* window, WebKitWebView* view);

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  std::vector<MonitorInfo> available_monitors() const;
  std::optional<MonitorInfo> primary_monitor() const;
  std::optional<MonitorInfo> current_monitor() const;
  std::optional<PhysicalPosition> outer_position() const;
  std::optional<PhysicalSize> outer_size() const;
  std::optional<PhysicalSize> inner_size() const;
  std::optional<double> scale_factor() const;
  bool is_minimized() const;
  bool is_maximized() const;
  bool is_visible() const;
  bool is_focused() const;
  std::string title() const;
  void set_title(const std::string& title);

  void set_position(PhysicalPosition position);
  void set_inner_size(PhysicalSize size);
  void maximize();
  void unmaximize();
  void toggle_maximize();
  void minimize();
  void unminimize();
  void show();
  void hide();
  void focus();
  // Hands the window's pending requests (a show, a move) to the display
  // server now instead of when the main loop next runs, so that work done on
  // the main thread before the loop starts does not hold them back.
  void flush();
  // Starts a move by the pointer from the last button press in the page.
  void start_dragging();
  void note_button_press(int button, int x_root, int y_root, unsigned time);

 private:
  int scale() const;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  int press_button_ = 1;
  int press_x_ = 0;
  int press_y_ = 0;
  unsigned press_time_ = 0;
};

}  // namespace ferrowick::shell
