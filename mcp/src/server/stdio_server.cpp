#include "server/stdio_server.h"

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "server/error_report.h"
#include "server/fd_io.h"
#include "server/in_flight_calls.h"
#include "server/session.h"

namespace quarnelle::mcp {
namespace {

int fail(int err_fd, std::string_view failure, std::vector<std::string> causes) {
  write_all(err_fd, format_error_report(failure, causes));
  return 1;
}

}  // namespace

int run_mcp_server(int in_fd, int out_fd, int err_fd, const Environment& env) {
  // A vanished reader must fail a write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string label = caller_label_from(env("QUARNELLE_MCP_SOURCE"));
  // Written before anything can fail; silently lost when stderr is closed.
  write_all(err_fd, "quarnelle-mcp: 启动 (source=" + label + ")\n");

  auto http = HttpClient::create();
  if (!http) return fail(err_fd, "创建本机 HTTP 客户端失败", {http.error()});

  const McpServer server{**http, label, env};
  MessageWriter writer(out_fd);
  InFlightCalls calls;
  Session session(server, writer, calls);
  LineReader reader(in_fd);
  try {
    while (auto line = reader.next_line()) {
      session.handle_line(*line);
      if (writer.broken()) break;
    }
  } catch (const std::exception& error) {
    calls.cancel_all_and_wait();
    return fail(err_fd, "MCP server 运行中出错", {error.what()});
  }
  // The client is gone: calls still running have nobody to answer to.
  calls.cancel_all_and_wait();

  if (!session.handshake_done()) {
    std::string cause;
    if (writer.broken()) {
      cause = "failed to write to standard output: " + writer.failure();
    } else if (!reader.failure().empty()) {
      cause = "failed to read standard input: " + reader.failure();
    } else {
      cause = "connection closed: initialize request";
    }
    return fail(err_fd, "启动 MCP stdio server 失败", {cause});
  }
  return 0;
}

}  // namespace quarnelle::mcp
