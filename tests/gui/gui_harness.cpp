#include "gui_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace quarnelle::gui_test {
namespace {

// Starts a child that is killed when this test program ends, however it ends
// (a crash or a time-out kill included), so no program or X server outlives
// its test and holds the instance port or a display.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::optional<std::filesystem::path>& output, int death_signal = SIGKILL) {
  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string output_path = output ? output->string() : std::string();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(errno));
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, death_signal) != 0 || getppid() != parent) _exit(127);
    if (!output_path.empty()) {
      const int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::vector<std::string> app_environment(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "data");
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "runtime");
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  std::vector<std::string> env = {
      "DISPLAY=" + Xvfb::instance().display(),
      "XDG_DATA_HOME=" + (root / "data").string(),
      "XDG_CONFIG_HOME=" + (root / "config").string(),
      "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
      "HOME=" + (root / "home").string(),
      "QUARNELLE_TEST_CONTROL=" + (root / "ctl.sock").string(),
      // No session bus, as on a server: the program leaves out the tray icon.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
      "GDK_BACKEND=x11",
      "LANG=C.UTF-8",
      "PULSE_SERVER=" + SoundServer::instance().address(),
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

std::optional<ProcessExit> reap(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<ProcessExit> result;
  wait_until(
      [&] {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done != pid) return false;
        result = ProcessExit{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        return true;
      },
      limit);
  return result;
}

// Windows come and go while the tests look at them (GTK makes and drops
// helper windows); a request on a vanished window is not a failure.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct DisplayConnection {
  DisplayConnection() { XSetErrorHandler(ignore_x_errors); }
  Display* display = XOpenDisplay(Xvfb::instance().display().c_str());
  ~DisplayConnection() {
    if (display) XCloseDisplay(display);
  }
};

std::optional<long> window_pid(Display* display, Window window) {
  Atom property = XInternAtom(display, "_NET_WM_PID", True);
  if (property == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data || count == 0) {
    if (data) XFree(data);
    return std::nullopt;
  }
  const long pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

namespace {

// Inodes of the sockets listening on the instance port, any address, from
// the kernel's tables ("0100007F:BA04 ... 0A ... inode").
std::vector<std::string> instance_port_listeners() {
  std::vector<std::string> inodes;
  const std::string port = fmt::format(":{:04X}", kInstancePort);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && local.ends_with(port)) inodes.push_back(inode);
    }
  }
  return inodes;
}

}  // namespace

bool instance_port_in_use() { return !instance_port_listeners().empty(); }

bool holds_instance_port(pid_t pid) {
  const auto inodes = instance_port_listeners();
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    for (const auto& inode : inodes) {
      if (target == "socket:[" + inode + "]") return true;
    }
  }
  return false;
}

bool wait_for_free_instance_port(std::chrono::milliseconds limit) {
  if (!instance_port_in_use()) return true;
  std::fprintf(stderr, "port %u is held by another process (another run of the program on this machine); waiting\n",
               static_cast<unsigned>(kInstancePort));
  return wait_until([] { return !instance_port_in_use(); }, limit);
}

Xvfb& Xvfb::instance() {
  // Never destroyed: the exit handler that stops the server still reads it.
  static Xvfb* server = new Xvfb();
  return *server;
}

Xvfb::Xvfb() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  // -displayfd: the server picks a free display number and tells it, so
  // concurrent test programs never share or fight over a display.
  log_ = std::filesystem::temp_directory_path() / fmt::format("quarnelle-gui-xvfb-{}.log", getpid());
  pid_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                "tcp", "-noreset"},
               {}, log_, SIGTERM);
  close(pipe_fds[1]);
  std::string number;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(pipe_fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start; see " + log_.string());
  display_ = ":" + number;
  std::atexit([] {
    // Stopped and reaped, so no server (or zombie) outlives the test program;
    // its log is kept only when it did not start.
    const Xvfb& server = Xvfb::instance();
    kill(server.pid_, SIGTERM);
    if (!reap(server.pid_, 10s)) {
      kill(server.pid_, SIGKILL);
      waitpid(server.pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove(server.log_, ec);
  });
}

SoundServer& SoundServer::instance() {
  // Never destroyed: the exit handler that stops the server still reads it.
  static SoundServer* server = new SoundServer();
  return *server;
}

SoundServer::SoundServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnelle-gui-sound-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "runtime");
  std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
  const auto socket = dir_ / "native";
  // Its own folders and socket, no session bus and no configuration files
  // (-n), so it neither meets nor disturbs a sound server of the machine.
  pid_ = spawn({"/usr/bin/pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                "--log-target=stderr", "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
                "--load=module-null-sink sink_name=quarnelle_test"},
               {"HOME=" + (dir_ / "home").string(), "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                "XDG_CONFIG_HOME=" + (dir_ / "home").string(), "PATH=/usr/bin:/bin"},
               dir_ / "pulseaudio.log", SIGTERM);
  if (!wait_until([&] { return std::filesystem::exists(socket); }, 30s)) {
    throw std::runtime_error("the sound server did not start; see " + (dir_ / "pulseaudio.log").string());
  }
  address_ = "unix:" + socket.string();
  std::atexit([] {
    const SoundServer& server = SoundServer::instance();
    kill(server.pid_, SIGTERM);
    if (!reap(server.pid_, 10s)) {
      kill(server.pid_, SIGKILL);
      waitpid(server.pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(server.dir_, ec);
  });
}

int SoundServer::playing_streams() const {
  const std::string command = "pactl -s '" + address_ + "' list short sink-inputs 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n' ? 1 : 0;
  return pclose(out) == 0 ? lines : -1;
}

AppProcess::AppProcess(std::filesystem::path root, std::string binary)
    : root_(std::move(root)), binary_(std::move(binary)) {}

AppProcess::~AppProcess() {
  if (pid_ > 0 && !exit_) kill_now();
}

void AppProcess::set_env(const std::string& name, const std::string& value) {
  std::erase_if(extra_env_, [&](const auto& entry) { return entry.first == name; });
  extra_env_.emplace_back(name, value);
}

void AppProcess::start() {
  std::vector<std::string> env = app_environment(root_);
  for (const auto& [name, value] : extra_env_) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    env.push_back(prefix + value);
  }
  pid_ = spawn({binary_}, env, root_ / "app.log");
  exit_.reset();
}

bool AppProcess::start_first_instance() {
  // Other test runs on this machine wait for the same port and start their
  // program the moment it is free, so a start can lose the race several times.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!wait_for_free_instance_port()) return false;
    start();
    // The port is claimed before anything else; an unguarded program shows
    // its window without it, a handed-over one ends.
    wait_until([&] {
      if (!running() || holds_instance_port(pid_)) return true;
      const auto window = find_x_window("Quarnelle", pid_);
      return window && window->viewable;
    });
    if (running() && holds_instance_port(pid_)) return true;
    std::fprintf(stderr, "another process took port %u as the program started; starting again\n",
                 static_cast<unsigned>(kInstancePort));
    kill_now();
  }
  return false;
}

bool AppProcess::running() {
  if (exit_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exit_ = ProcessExit{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    return false;
  }
  return true;
}

std::optional<ProcessExit> AppProcess::wait_exit(std::chrono::milliseconds limit) {
  if (exit_) return exit_;
  exit_ = reap(pid_, limit);
  return exit_;
}

void AppProcess::kill_now() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  wait_exit();
}

Json AppProcess::control(const Json& request) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (root_ / "ctl.sock").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  timeval timeout{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return Json::object();
  }
  const std::string line = request.dump() + "\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return Json::object();
  }
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return Json::parse(answer, nullptr, false).is_discarded() ? Json::object() : Json::parse(answer);
}

Json AppProcess::eval(const std::string& body) {
  Json reply = control({{"op", "eval"}, {"script", body}});
  return reply.value("ok", false) ? reply["result"] : Json(nullptr);
}

bool AppProcess::wait_page_ready() {
  return wait_until([&] {
    return running() && eval("return document.body !== null && document.body.dataset.worksLoaded === 'true';") == true;
  });
}

std::string AppProcess::log() const {
  std::ifstream in(root_ / "app.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<ProcessExit> run_second_start(const std::filesystem::path& root, std::chrono::milliseconds limit) {
  const pid_t pid = spawn({QUARNELLE_BINARY}, app_environment(root), root / "second.log");
  auto result = reap(pid, limit);
  if (!result) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

namespace {

// Top-level windows of `pid`, with their titles; `title` filters when given.
std::vector<XWindowInfo> top_level_windows(pid_t pid, const std::optional<std::string>& title) {
  std::vector<XWindowInfo> found;
  DisplayConnection connection;
  Display* display = connection.display;
  if (!display) return found;
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    if (window_pid(display, children[i]) != pid) continue;
    if (title) {
      char* name = nullptr;
      if (!XFetchName(display, children[i], &name) || !name) continue;
      const bool title_matches = *title == name;
      XFree(name);
      if (!title_matches) continue;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    found.push_back({children[i], attributes.map_state == IsViewable, attributes.x, attributes.y,
                     static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height)});
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::vector<XWindowInfo> viewable_x_windows(pid_t pid) {
  std::vector<XWindowInfo> viewable;
  for (const auto& window : top_level_windows(pid, std::nullopt)) {
    if (window.viewable && window.width > 1 && window.height > 1) viewable.push_back(window);
  }
  return viewable;
}

std::optional<XWindowInfo> find_x_window(const std::string& title, pid_t pid) {
  std::optional<XWindowInfo> best;
  for (const auto& info : top_level_windows(pid, title)) {
    if (!best || info.width * info.height > best->width * best->height) best = info;
  }
  return best;
}

void send_close_request(unsigned long window) {
  DisplayConnection connection;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection.display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection.display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection.display, window, False, NoEventMask, &event);
  XFlush(connection.display);
}

void move_x_window(unsigned long window, int x, int y) {
  DisplayConnection connection;
  XMoveWindow(connection.display, window, x, y);
  XFlush(connection.display);
}

void resize_x_window(unsigned long window, unsigned width, unsigned height) {
  DisplayConnection connection;
  XResizeWindow(connection.display, window, width, height);
  XFlush(connection.display);
}

bool save_screenshot(const XWindowInfo& window, const std::filesystem::path& png) {
  // The web process draws a moment after the page's frame; the picture is for
  // people, so a short pause costs nothing and asserts nothing.
  std::this_thread::sleep_for(1s);
  const auto picture = capture_window(window);
  return picture && save_picture(*picture, png);
}

std::optional<WindowPicture> capture_window(const XWindowInfo& window) {
  DisplayConnection connection;
  if (!connection.display) return std::nullopt;
  XImage* image = XGetImage(connection.display, DefaultRootWindow(connection.display), window.x, window.y, window.width,
                            window.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  WindowPicture picture{window.width, window.height, {}};
  picture.rgb.resize(static_cast<std::size_t>(window.width) * window.height * 3);
  for (unsigned y = 0; y < window.height; ++y) {
    for (unsigned x = 0; x < window.width; ++x) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      unsigned char* out = &picture.rgb[(static_cast<std::size_t>(y) * window.width + x) * 3];
      out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return picture;
}

std::size_t WindowPicture::colours(std::size_t cap) const {
  std::set<std::uint32_t> seen;
  for (std::size_t at = 0; at + 2 < rgb.size() && seen.size() < cap; at += 3) {
    seen.insert(static_cast<std::uint32_t>(rgb[at]) << 16 | static_cast<std::uint32_t>(rgb[at + 1]) << 8 | rgb[at + 2]);
  }
  return seen.size();
}

bool WindowPicture::holds(unsigned char red, unsigned char green, unsigned char blue) const {
  for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
    if (rgb[at] == red && rgb[at + 1] == green && rgb[at + 2] == blue) return true;
  }
  return false;
}

bool save_picture(const WindowPicture& picture, const std::filesystem::path& png) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(picture.width),
                               static_cast<int>(picture.height), static_cast<int>(picture.width * 3), nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

long proc_status_number(pid_t pid, const std::string& field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid > 0) parent[pid] = static_cast<pid_t>(proc_status_number(pid, "PPid:"));
  }
  std::vector<pid_t> tree;
  for (const auto& [pid, _] : parent) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        tree.push_back(pid);
        break;
      }
    }
  }
  return tree;
}

std::vector<pid_t> processes_named(pid_t root, const std::string& name) {
  std::vector<pid_t> named;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in(fmt::format("/proc/{}/comm", pid));
    std::string comm;
    if (std::getline(in, comm) && comm.starts_with(name)) named.push_back(pid);
  }
  return named;
}

bool write_small_png(const std::filesystem::path& png) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  if (!pixbuf) return false;
  gdk_pixbuf_fill(pixbuf, 0xb5532dff);
  const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

bool write_gradient_png(const std::filesystem::path& png, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf) return false;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* pixel = pixels + y * stride + x * 3;
      pixel[0] = static_cast<guchar>(x * 255 / width);
      pixel[1] = static_cast<guchar>(y * 255 / height);
      pixel[2] = static_cast<guchar>((x * y) % 256);
    }
  }
  const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnelle-gui-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quarnelle::gui_test
