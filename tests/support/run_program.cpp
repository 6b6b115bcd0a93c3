#include "support/run_program.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quarnelle::testing {

namespace {

std::vector<char*> pointers_of(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` (searched on PATH when `search`), with `input_fd` as its
// standard input when given, and collects its standard output.
ProgramOutcome run(const std::vector<std::string>& argv, char** environment, bool search, std::optional<int> input_fd) {
  ProgramOutcome outcome;
  int pipe_fds[2];
  if (argv.empty() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (input_fd) posix_spawn_file_actions_adddup2(&actions, *input_fd, STDIN_FILENO);
  std::vector<char*> args = pointers_of(argv);
  pid_t pid = 0;
  const int spawned = search ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment)
                             : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return outcome;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

ProgramOutcome run_program(const std::vector<std::string>& argv) { return run(argv, environ, true, std::nullopt); }

ProgramOutcome run_program_as_started(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                      std::string_view standard_input) {
  int input_fds[2];
  if (::pipe2(input_fds, O_CLOEXEC) != 0) return {};
  // Written whole and closed before the start: the program reads it and then
  // meets the end of its input, and no write can ever wait for the reader.
  const bool written = ::write(input_fds[1], standard_input.data(), standard_input.size()) ==
                       static_cast<ssize_t>(standard_input.size());
  ::close(input_fds[1]);
  if (!written) {
    ::close(input_fds[0]);
    return {};
  }
  std::vector<char*> variables = pointers_of(environment);
  ProgramOutcome outcome = run(argv, variables.data(), false, input_fds[0]);
  ::close(input_fds[0]);
  return outcome;
}

}  // namespace quarnelle::testing
