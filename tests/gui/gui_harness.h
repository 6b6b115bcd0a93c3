#pragma once
// Test harness for the desktop program: a private Xvfb, the program started
// with temporary XDG folders and a control socket, X11 queries and screenshots.
// Waits are generous (a loaded CI machine starts WebKit slowly) and poll; no
// test depends on how fast anything is.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle::gui_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

inline constexpr auto kLongWait = 120s;

// The single-instance port. It is fixed, so every run of the program on this
// machine shares it, other people's test runs included; a test that needs its
// program to be the first instance waits while someone else holds the port.
inline constexpr std::uint16_t kInstancePort = 47620;
inline constexpr auto kPortWait = 300s;

// Whether anything listens on the instance port (read from /proc/net, so a
// running instance is not disturbed by a probe).
bool instance_port_in_use();
// Whether process `pid` owns the socket that listens on the instance port.
bool holds_instance_port(pid_t pid);
// Waits until nothing listens on the instance port; false after `limit`.
bool wait_for_free_instance_port(std::chrono::milliseconds limit = kPortWait);

// Polls `condition` every 50 ms until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kLongWait);

// A private X server (1920×1080) for the whole test program.
class Xvfb {
 public:
  static Xvfb& instance();
  const std::string& display() const { return display_; }

 private:
  Xvfb();
  pid_t pid_ = -1;
  std::string display_;
  std::filesystem::path log_;
};

// A sound server with one null sink for the whole test program, as a desktop
// has one: the program's media player plays into it and nothing is heard.
// Every program the harness starts is given its address.
class SoundServer {
 public:
  static SoundServer& instance();
  // "unix:<socket>", as PULSE_SERVER takes it.
  const std::string& address() const { return address_; }
  // How many streams play into the server now.
  int playing_streams() const;

 private:
  SoundServer();
  pid_t pid_ = -1;
  std::filesystem::path dir_;
  std::string address_;
};

struct ProcessExit {
  bool exited = false;  // normal exit (not a signal)
  int code = -1;
};

// One run of the program with its own folders.
class AppProcess {
 public:
  // `root` holds data/, config/, runtime/ and the control socket. `binary`:
  // the program to start with that environment (another GTK program serves as
  // a peer in the start-up bench).
  explicit AppProcess(std::filesystem::path root, std::string binary = QUARNELLE_BINARY);
  ~AppProcess();  // kills a still running program

  // Gives the program an environment variable at its next start, in place
  // of the harness's own value of that name (HOME, for one) or beside them.
  void set_env(const std::string& name, const std::string& value);

  void start();
  // Starts the program as the first instance: waits for a free port, starts,
  // and starts again when another process took the port in between (the
  // program then handed over to it and ended, or runs unguarded). True once
  // the program holds the port.
  bool start_first_instance();
  pid_t pid() const { return pid_; }
  bool running();
  std::optional<ProcessExit> wait_exit(std::chrono::milliseconds limit = kLongWait);
  void kill_now();

  // Requests over the control socket; empty object when it cannot connect.
  Json control(const Json& request);
  // Runs an async function body in the page and answers its result.
  Json eval(const std::string& body);
  // Waits until the page has run its own start-up (works list loaded).
  bool wait_page_ready();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "data" / "com.quarnelle.app"; }
  std::filesystem::path config_dir() const { return root_ / "config" / "com.quarnelle.app"; }
  std::string log() const;

 private:
  std::filesystem::path root_;
  std::string binary_;
  std::vector<std::pair<std::string, std::string>> extra_env_;
  pid_t pid_ = -1;
  std::optional<ProcessExit> exit_;
};

// Starts the program binary once more with the folders of `root`, waits for
// it to end and answers how (used for the hand-over of a second start).
std::optional<ProcessExit> run_second_start(const std::filesystem::path& root,
                                            std::chrono::milliseconds limit = kLongWait);

struct XWindowInfo {
  unsigned long id = 0;
  bool viewable = false;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// The program's top-level windows on the test display: all viewable ones of
// the process, or the largest one with the title.
std::vector<XWindowInfo> viewable_x_windows(pid_t pid);
std::optional<XWindowInfo> find_x_window(const std::string& title, pid_t pid);
// Asks the window to close as a window manager's close button does.
void send_close_request(unsigned long window);
void move_x_window(unsigned long window, int x, int y);
// Gives the window a new size, as a person dragging its border does.
void resize_x_window(unsigned long window, unsigned width, unsigned height);
// Saves the screen area of the window as PNG; false on failure.
bool save_screenshot(const XWindowInfo& window, const std::filesystem::path& png);

// The screen area of a window as it is now: RGB triples, row by row.
struct WindowPicture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // How many different colours it holds, counted up to `cap`.
  std::size_t colours(std::size_t cap) const;
  bool holds(unsigned char red, unsigned char green, unsigned char blue) const;
};
std::optional<WindowPicture> capture_window(const XWindowInfo& window);
bool save_picture(const WindowPicture& picture, const std::filesystem::path& png);

// `root` and the processes it started, and those they started in turn (the
// program's web and network processes), from /proc.
std::vector<pid_t> process_tree(pid_t root);
// The processes of `root`'s tree whose command name (/proc/<pid>/comm, at
// most 15 characters) starts with `name`: "WebKitWebProces" for the web process.
std::vector<pid_t> processes_named(pid_t root, const std::string& name);
// The number of one field of /proc/<pid>/status ("VmRSS:" in kibibytes,
// "PPid:"); 0 when absent.
long proc_status_number(pid_t pid, const std::string& field);

// Writes a small opaque PNG picture; false on failure.
bool write_small_png(const std::filesystem::path& png);
// Writes an opaque PNG picture of `width`×`height` with a colour gradient (so
// it does not compress to a few bytes, as an import expects of a real picture).
bool write_gradient_png(const std::filesystem::path& png, int width, int height);

// A fresh temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quarnelle::gui_test
