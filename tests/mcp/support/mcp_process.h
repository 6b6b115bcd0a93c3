#pragma once
// quarnelle-mcp run as a child process over its real standard input, output
// and error, as an AI client runs it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle::mcp::testing {

// The path of the built program.
std::string mcp_binary_path();

class McpProcess {
 public:
  // Starts the program with exactly these environment variables.
  explicit McpProcess(const std::map<std::string, std::string>& environment,
                      const std::string& binary = mcp_binary_path());
  ~McpProcess();
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  void send_line(const std::string& line);
  void send(const nlohmann::json& message) { send_line(message.dump()); }
  // Sends a request and returns its answer (skipping other messages).
  nlohmann::json request(const nlohmann::json& id, const std::string& method,
                         const nlohmann::json& params = nlohmann::json::object());
  // The initialize exchange and the initialized notification.
  nlohmann::json handshake(const std::string& protocol_version = "2025-11-25");

  // The next message on standard output; nullopt at its end.
  std::optional<nlohmann::json> read_message();
  // Sends one line and returns the next line of output, unparsed (for timing
  // exchanges one at a time).
  std::string exchange_line(const std::string& line);
  // Everything read from standard output so far, unparsed.
  const std::string& stdout_seen() const { return stdout_seen_; }

  void close_stdin();
  // Waits for the exit and returns the exit status (-1 when killed by a signal).
  int wait_exit();
  // Standard error, read to its end (call after wait_exit()).
  std::string read_stderr();

 private:
  std::optional<std::string> read_stdout_line();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string stdout_buffer_;
  std::string stdout_seen_;
  std::optional<int> exit_status_;
};

nlohmann::json jsonrpc_request(const nlohmann::json& id, const std::string& method,
                               const nlohmann::json& params = nlohmann::json::object());

}  // namespace quarnelle::mcp::testing
