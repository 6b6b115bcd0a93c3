// Build tool: writes the tool catalogue that quarnelle-mcp serves from its
// source, mcp/src/catalogue/tools.json (the argument records, the tools'
// names, descriptions and order), and the RPC host's tool table
// (rpc/tool_table.h). The two must list the same tools, each once, or the
// build stops here naming the first difference. Each tool gains its hints
// for clients: read-only from the table's category (what a read-only token
// may call), the others from the hint table (tool_hints.h), which must hold
// a row for each tool and none for another.
//   mcp_tool_catalogue <source tools.json> <catalogue to write>
// upsert_product's arguments also gain every product field that the source
// does not list (add_product_fields). The output is only rewritten when its
// text changes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "rpc/tool_table.h"
#include "services/products/product_input.h"
#include "shared/record_fields.h"
#include "tool_hints.h"

namespace {

using nlohmann::ordered_json;
using quarnelle::rpc::ToolCategory;

ordered_json hints_of(ToolCategory category, const quarnelle::mcp_build::ToolHints& hints) {
  return ordered_json{{"readOnlyHint", category == ToolCategory::Read},
                      {"destructiveHint", hints.destructive},
                      {"idempotentHint", hints.idempotent},
                      {"openWorldHint", hints.open_world}};
}

// The catalogue's form of a product field the RPC tool reads, or null for a
// member type the catalogue cannot offer by itself.
template <class Member>
const char* product_field_form() {
  if constexpr (std::is_same_v<Member, std::string> || std::is_same_v<Member, std::optional<std::string>>)
    return "text_opt";
  else if constexpr (std::is_same_v<Member, std::optional<std::vector<std::string>>>) return "texts_opt";
  else if constexpr (std::is_same_v<Member, std::optional<std::int64_t>>) return "int64_opt";
  else if constexpr (std::is_same_v<Member, std::optional<bool>>) return "flag_opt";
  else return nullptr;
}

// upsert_product reads every field of the product record by its RPC name,
// so its served arguments follow the record: a field the source does not
// list is offered after the listed ones (before the selling points), with no
// description. Answers false, naming the field, for one the catalogue cannot
// type by itself.
bool add_product_fields(ordered_json& catalogue) {
  for (ordered_json& record : catalogue["records"]) {
    if (record.value("name", "") != "UpsertProductArgs") continue;
    ordered_json& fields = record["fields"];
    std::set<std::string> listed;
    for (const ordered_json& field : fields) listed.insert(field.value("name", ""));
    bool typed = true;
    quarnelle::all_fields<quarnelle::ProductInput>([&](const auto& field) {
      const std::string key(field.key);
      if (listed.contains(key)) return true;
      const char* form = product_field_form<typename std::remove_cvref_t<decltype(field)>::Member>();
      if (form == nullptr) {
        std::fprintf(stderr,
                     "mcp_tool_catalogue: the product field %s has a type the catalogue cannot offer; "
                     "describe it in UpsertProductArgs of tools.json\n",
                     key.c_str());
        typed = false;
        return false;
      }
      auto points = std::find_if(fields.begin(), fields.end(), [](const ordered_json& listed_field) {
        return listed_field.value("name", "") == "points";
      });
      fields.insert(points, ordered_json{{"name", key}, {"form", form}});
      return true;
    });
    return typed;
  }
  std::fprintf(stderr, "mcp_tool_catalogue: the catalogue has no record UpsertProductArgs\n");
  return false;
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
  if (!add_product_fields(catalogue)) return 1;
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
    const auto hints = quarnelle::mcp_build::find_tool_hints(name);
    if (!hints) {
      std::fprintf(stderr, "mcp_tool_catalogue: mcp/tools/tool_hints.cpp holds no hints for %s\n", name.c_str());
      return 1;
    }
    if (hosted->category == ToolCategory::Read && hints->destructive) {
      std::fprintf(stderr, "mcp_tool_catalogue: %s only reads, so it cannot be destructive\n", name.c_str());
      return 1;
    }
    tool["annotations"] = hints_of(hosted->category, *hints);
  }
  for (const auto& row : quarnelle::mcp_build::tool_hint_table()) {
    if (listed.contains(std::string(row.tool))) continue;
    std::fprintf(stderr, "mcp_tool_catalogue: mcp/tools/tool_hints.cpp holds hints for %s, which is no tool\n",
                 std::string(row.tool).c_str());
    return 1;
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
