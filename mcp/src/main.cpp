// quarnelle-mcp entry point; the server itself lands with the MCP issue.
#include <cstdio>

int main() {
  std::fputs("quarnelle-mcp: not built yet\n", stderr);
  return 1;
}
