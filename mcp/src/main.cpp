// quarnelle-mcp: the MCP server that AI clients start over standard input and
// output. It forwards every tool call to the running desktop program.
#include <unistd.h>

#include "rpc/environment.h"
#include "server/stdio_server.h"

int main() {
  return quarnelle::mcp::run_mcp_server(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                                        quarnelle::mcp::process_environment());
}
