#include "rpc/tool_result.h"

namespace quarnelle::mcp {

nlohmann::ordered_json tool_result_json(const ToolResult& result) {
  return nlohmann::ordered_json{
      {"content", nlohmann::ordered_json::array({{{"type", "text"}, {"text", result.text}}})},
      {"isError", result.is_error},
  };
}

}  // namespace quarnelle::mcp
