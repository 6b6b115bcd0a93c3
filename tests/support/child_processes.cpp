#include "support/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace quarnelle::testing {

std::vector<int> run_in_child_processes(int count, const std::function<int(int index)>& body) {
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
