#include "services/ffmpeg/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace quarnelle {

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool make_pipe(Pipe& pipe, std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
  return true;
}

// The pipes and /dev/null the child's standard streams are connected to.
struct ChildStreams {
  int standard_output = -1;  // -1: /dev/null
  int standard_error = -1;
};

// Spawns the child; answers its pid, or -1 with `error` set.
pid_t spawn_child(const ChildCommand& command, const ChildStreams& streams, std::string* error) {
  std::vector<std::string> texts;
  texts.reserve(command.arguments.size() + 1);
  texts.push_back(command.program);
  texts.insert(texts.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams.standard_output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.standard_output, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (streams.standard_error >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.standard_error, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child gets only its three streams: sockets and files that libraries
  // opened without close-on-exec (the local RPC host's connections among
  // them) stay in this process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (command.working_dir) {
    posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling and an empty mask, whatever
  // the runtime's threads have blocked.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int status = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    if (error) *error = std::strerror(status);
    return -1;
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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
  int status = wait_child(pid);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  outcome.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

std::optional<TimedChildOutcome> run_child_with_timeout(const ChildCommand& command,
                                                        std::chrono::nanoseconds limit,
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
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      outcome.wait_error = std::strerror(errno);
      ::kill(pid, SIGKILL);
      status = wait_child(pid);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      status = wait_child(pid);
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  reader.join();
  outcome.standard_error = std::move(collected);
  outcome.success = !outcome.timed_out && !outcome.wait_error && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace quarnelle
