// Build tool: writes the tool catalogue that quarnelle-mcp serves from its
// source, mcp/src/catalogue/tools.json (the argument records, the tools'
// names, descriptions and order), and the RPC host's tool table
// (rpc/tool_table.h). The two must list the same tools, each once, or the
// build stops here naming the first difference. Each tool gains its hints
// for clients from the table's category: a tool that a read-only token may
// call is read-only; one that writes the works, their media or files outside
// may be destructive; the AI drafting tools answer drafts and change nothing
// that is stored beyond a chapter's summary, so they are not.
//   mcp_tool_catalogue <source tools.json> <catalogue to write>
// The output is only rewritten when its text changes.

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "rpc/tool_table.h"

namespace {

using nlohmann::ordered_json;
using quarnelle::rpc::ToolCategory;

ordered_json hints_of(ToolCategory category) {
  const bool read_only = category == ToolCategory::Read;
  const bool destructive = !read_only && category != ToolCategory::Ai;
  return ordered_json{{"readOnlyHint", read_only}, {"destructiveHint", destructive}};
}

bool read_file(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mcp_tool_catalogue <source tools.json> <output>\n");
    return 2;
  }
  std::string source;
  if (!read_file(argv[1], source)) {
    std::fprintf(stderr, "mcp_tool_catalogue: cannot read %s\n", argv[1]);
    return 1;
  }
  ordered_json catalogue = ordered_json::parse(source, nullptr, false);
  if (!catalogue.is_object() || !catalogue.contains("tools") || !catalogue["tools"].is_array()) {
    std::fprintf(stderr, "mcp_tool_catalogue: %s holds no tool list\n", argv[1]);
    return 1;
  }
  ordered_json& tools = catalogue["tools"];
  std::set<std::string> listed;
  for (ordered_json& tool : tools) {
    const std::string name = tool.value("name", "");
    const quarnelle::rpc::RpcTool* hosted = quarnelle::rpc::find_rpc_tool(name);
    if (hosted == nullptr || !listed.insert(name).second) {
      std::fprintf(stderr,
                   "mcp_tool_catalogue: %s lists %s %s; the RPC host's tool table (src/rpc/tool_table.cpp) "
                   "and the catalogue list the same tools, each once\n",
                   argv[1], name.c_str(), hosted == nullptr ? "but the RPC host's tool table does not" : "twice");
      return 1;
    }
    tool["annotations"] = hints_of(hosted->category);
  }
  for (const auto& hosted : quarnelle::rpc::rpc_tool_table()) {
    if (listed.contains(std::string(hosted.name))) continue;
    std::fprintf(stderr, "mcp_tool_catalogue: the RPC host's tool table holds %s, which %s does not list\n",
                 std::string(hosted.name).c_str(), argv[1]);
    return 1;
  }

  const std::string text = catalogue.dump(1) + "\n";
  std::string existing;
  if (read_file(argv[2], existing) && existing == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "mcp_tool_catalogue: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
