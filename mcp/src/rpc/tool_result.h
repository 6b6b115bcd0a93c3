#pragma once
// The result of a forwarded tool call: one text content item and the error
// flag, which is always written.

#include <string>

#include <nlohmann/json.hpp>

namespace quarnelle::mcp {

struct ToolResult {
  std::string text;
  bool is_error = false;
};

// {"content": [{"type": "text", "text": …}], "isError": …}
nlohmann::ordered_json tool_result_json(const ToolResult& result);

}  // namespace quarnelle::mcp
