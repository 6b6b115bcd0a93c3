#include "support/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace quarnelle::testing {

namespace {

// The threads of this process, this one included.
std::size_t running_threads() {
  std::error_code failed;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", failed), end; !failed && it != end;
       it.increment(failed))
    ++count;
  return count;
}

}  // namespace

std::vector<int> run_in_child_processes(int count, const std::function<int(int index)>& body) {
  // A child forked beside other threads can wait forever on a lock one of
  // them held; refusing here turns a rare hang into a plain failure.
  if (const std::size_t threads = running_threads(); threads > 1) {
    std::fprintf(stderr, "run_in_child_processes: %zu threads run here; use run_child_program\n", threads);
    return std::vector<int>(static_cast<std::size_t>(count), -1);
  }
  // The gate: children block reading a pipe until every write end is closed.
  int gate[2];
  if (::pipe(gate) != 0) return std::vector<int>(static_cast<std::size_t>(count), -1);
  std::fflush(nullptr);  // no buffered output written twice
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::close(gate[0]);
      int code = 125;
      try {
        code = body(index);
      } catch (...) {
        code = 126;
      }
      std::fflush(nullptr);
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate

  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    if (pid < 0) {
      codes.push_back(-1);
      continue;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

}  // namespace quarnelle::testing
