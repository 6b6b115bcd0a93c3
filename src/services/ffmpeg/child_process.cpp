#include "services/ffmpeg/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "services/ffmpeg/child_registry.h"
#include "shared/unique_fd.h"

extern char** environ;

namespace quarnelle {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

bool make_pipe(Pipe& pipe, std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  pipe.read = UniqueFd(fds[0]);
  pipe.write = UniqueFd(fds[1]);
  return true;
}

// The pipes and /dev/null the child's standard streams are connected to.
struct ChildStreams {
  int standard_output = -1;  // -1: /dev/null
  int standard_error = -1;
};

struct ChildEnd {
  int status = 0;
  bool ended_by_program = false;

  std::optional<int> signal() const {
    return WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::nullopt;
  }
};

// Reaps the child. It leaves the registry before it is reaped, so that its
// number cannot name another process by the time the program ends it.
ChildEnd wait_child(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  ChildEnd end;
  end.ended_by_program = forget_child_process(pid);
  while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
  }
  return end;
}

// Whether the child has ended, without reaping it; false when asking failed
// (`error` set).
bool child_has_ended(pid_t pid, int& error) {
  siginfo_t info{};
  error = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) error = errno;
    return false;
  }
  return info.si_pid == pid;
}

// What the forked child needs, prepared before the fork: between fork and
// exec the child of a process with threads may make only async-signal-safe
// calls (no allocation, no locks).
struct ExecPlan {
  std::string path;  // the program file, looked up on the search path here
  std::vector<std::string> texts;
  std::vector<char*> argv;
  const char* working_dir = nullptr;
  ChildStreams streams;
  pid_t parent = 0;
  int report_fd = -1;  // close-on-exec: the exec's errno when it fails
};

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's file as posix_spawnp would find it: a text with "/" as it
// stands, else the first executable entry of PATH.
std::optional<std::string> find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr && *search != '\0' ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto end = rest.find(':');
    std::string folder(rest.substr(0, end));
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

[[noreturn]] void exec_failed(int report_fd) {
  const int code = errno;
  [[maybe_unused]] auto written = ::write(report_fd, &code, sizeof code);
  ::_exit(127);
}

// The child's side, up to the exec.
[[noreturn]] void become_child(const ExecPlan& plan) {
  // Default handling and an empty mask, whatever the runtime's threads set.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    ::sigaction(signal_number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A process group of its own, ended as a whole when the program ends
  // (end_child_processes), with whatever it starts in turn.
  ::setpgid(0, 0);
  // Killed when the thread that started it ends, which a kill of the
  // program ends too. The program may have died before this call.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent) ::_exit(127);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || ::dup2(input, 0) < 0) exec_failed(plan.report_fd);
  const auto connect = [&](int fd, int target) {
    const int source = fd >= 0 ? fd : ::open("/dev/null", O_WRONLY);
    if (source < 0 || ::dup2(source, target) < 0) exec_failed(plan.report_fd);
  };
  connect(plan.streams.standard_output, 1);
  connect(plan.streams.standard_error, 2);
  // The child keeps only its three streams: sockets and files that libraries
  // opened without close-on-exec (the local RPC host's connections among
  // them) stay in this process.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) {
      if (fd != plan.report_fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) exec_failed(plan.report_fd);
  ::execve(plan.path.c_str(), plan.argv.data(), environ);
  exec_failed(plan.report_fd);
}

// Spawns the child; answers its pid, or -1 with `error` set.
pid_t spawn_child(const ChildCommand& command, const ChildStreams& streams, std::string* error) {
  const auto failed = [error](int code) {
    if (error) *error = std::strerror(code);
    return pid_t{-1};
  };
  ExecPlan plan;
  auto path = find_program(command.program);
  if (!path) return failed(ENOENT);
  plan.path = std::move(*path);
  plan.texts.reserve(command.arguments.size() + 1);
  plan.texts.push_back(command.program);
  plan.texts.insert(plan.texts.end(), command.arguments.begin(), command.arguments.end());
  for (auto& text : plan.texts) plan.argv.push_back(text.data());
  plan.argv.push_back(nullptr);
  const std::string working_dir = command.working_dir ? command.working_dir->string() : std::string();
  if (command.working_dir) plan.working_dir = working_dir.c_str();
  plan.streams = streams;
  plan.parent = ::getpid();
  Pipe report;
  if (!make_pipe(report, error)) return -1;
  plan.report_fd = report.write.get();

  const pid_t pid = ::fork();
  if (pid < 0) return failed(errno);
  if (pid == 0) become_child(plan);
  report.write.reset();
  // Also set here, so that the group exists before the child gets to it.
  ::setpgid(pid, pid);
  register_child_process(pid);
  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.read.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof code)) {
    (void)wait_child(pid);
    return failed(code);
  }
  return pid;
}

void read_available(int fd, std::string& into, bool& open) {
  char buffer[8192];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

}  // namespace

std::optional<ChildOutcome> run_child(const ChildCommand& command, std::string* start_error) {
  Pipe out;
  Pipe err;
  if (!make_pipe(out, start_error) || !make_pipe(err, start_error)) return std::nullopt;
  pid_t pid = spawn_child(command, {out.write.get(), err.write.get()}, start_error);
  out.write.reset();
  err.write.reset();
  if (pid < 0) return std::nullopt;

  ChildOutcome outcome;
  bool out_open = true;
  bool err_open = true;
  while (out_open || err_open) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out.read.get(), POLLIN, 0};
    if (err_open) fds[count++] = {err.read.get(), POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out.read.get()) {
        read_available(fds[i].fd, outcome.standard_output, out_open);
      } else {
        read_available(fds[i].fd, outcome.standard_error, err_open);
      }
    }
  }
  const ChildEnd end = wait_child(pid);
  const int status = end.status;
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  outcome.signal = end.signal();
  outcome.ended_by_program = end.ended_by_program;
  outcome.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

std::optional<TimedChildOutcome> run_child_with_timeout(const ChildCommand& command, std::chrono::nanoseconds limit,
                                                        std::string* start_error) {
  Pipe err;
  if (!make_pipe(err, start_error)) return std::nullopt;
  pid_t pid = spawn_child(command, {-1, err.write.get()}, start_error);
  err.write.reset();
  if (pid < 0) return std::nullopt;

  std::string collected;
  std::thread reader([fd = std::move(err.read), &collected]() mutable {
    bool open = true;
    while (open) read_available(fd.get(), collected, open);
  });

  TimedChildOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ChildEnd end;
  for (;;) {
    int wait_error = 0;
    if (child_has_ended(pid, wait_error)) {
      end = wait_child(pid);
      break;
    }
    if (wait_error != 0) {
      outcome.wait_error = std::strerror(wait_error);
      ::kill(-pid, SIGKILL);
      end = wait_child(pid);
      end.ended_by_program = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      end = wait_child(pid);
      end.ended_by_program = true;
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  reader.join();
  outcome.standard_error = std::move(collected);
  const int status = end.status;
  outcome.signal = end.signal();
  outcome.ended_by_program = end.ended_by_program;
  outcome.success = !outcome.timed_out && !outcome.wait_error && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace quarnelle
