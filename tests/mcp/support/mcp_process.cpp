#include "support/mcp_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quarnelle::mcp::testing {
namespace {

// Only guards against a hang when something is broken.
constexpr int kSafetyLimitMs = 60'000;

void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string mcp_binary_path() { return QUARNELLE_MCP_BINARY; }

nlohmann::json jsonrpc_request(const nlohmann::json& id, const std::string& method,
                               const nlohmann::json& params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

McpProcess::McpProcess(const std::map<std::string, std::string>& environment, const std::string& binary) {
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = binary;
  char* argv[] = {program.data(), nullptr};

  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
}

McpProcess::~McpProcess() {
  close_fd(stdin_fd_);
  if (!exit_status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

void McpProcess::send_line(const std::string& line) {
  std::string data = line + "\n";
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t written = ::write(stdin_fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("cannot write to quarnelle-mcp");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<std::string> McpProcess::read_stdout_line() {
  for (;;) {
    if (auto newline = stdout_buffer_.find('\n'); newline != std::string::npos) {
      std::string line = stdout_buffer_.substr(0, newline);
      stdout_buffer_.erase(0, newline + 1);
      return line;
    }
    pollfd watched{stdout_fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, kSafetyLimitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("no answer from quarnelle-mcp");
    char chunk[65536];
    const ssize_t got = ::read(stdout_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    stdout_buffer_.append(chunk, static_cast<std::size_t>(got));
    stdout_seen_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<nlohmann::json> McpProcess::read_message() {
  auto line = read_stdout_line();
  if (!line) return std::nullopt;
  return nlohmann::json::parse(*line);
}

std::string McpProcess::exchange_line(const std::string& line) {
  send_line(line);
  auto answer = read_stdout_line();
  if (!answer) throw std::runtime_error("quarnelle-mcp closed its output");
  return *answer;
}

nlohmann::json McpProcess::request(const nlohmann::json& id, const std::string& method,
                                   const nlohmann::json& params) {
  send(jsonrpc_request(id, method, params));
  for (;;) {
    auto message = read_message();
    if (!message) throw std::runtime_error("quarnelle-mcp closed its output");
    if (message->value("id", nlohmann::json()) == id) return *message;
  }
}

nlohmann::json McpProcess::handshake(const std::string& protocol_version) {
  auto answer = request(0, "initialize",
                        {{"protocolVersion", protocol_version},
                         {"capabilities", nlohmann::json::object()},
                         {"clientInfo", {{"name", "test-client"}, {"version", "1.0"}}}});
  send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  return answer;
}

void McpProcess::close_stdin() { close_fd(stdin_fd_); }

int McpProcess::wait_exit() {
  close_stdin();
  if (!exit_status_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return *exit_status_;
}

std::string McpProcess::read_stderr() {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(stderr_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace quarnelle::mcp::testing
