#pragma once
// What each RPC tool does to the author's world, as the hints an MCP client
// reads before it calls a tool (the protocol's tool annotations):
//   readOnlyHint     the tool changes nothing (what a read-only token may call)
//   destructiveHint  it may replace or remove something a person had: a text,
//                    a setting, a stored summary, a file at an export's
//                    destination; a tool that only adds, or keeps what it
//                    moves aside, is not destructive
//   idempotentHint   calling it again with the same arguments changes nothing
//                    more
//   openWorldHint    it reaches an outside AI vendor
// One row per tool of the RPC host's tool table; the catalogue build stops
// when a tool has no row or a row names no tool.

#include <optional>
#include <span>
#include <string_view>

namespace quarnelle::mcp_build {

struct ToolHints {
  bool destructive = false;
  bool idempotent = false;
  bool open_world = false;
};

struct ToolHintRow {
  std::string_view tool;
  ToolHints hints;
};

std::span<const ToolHintRow> tool_hint_table();

std::optional<ToolHints> find_tool_hints(std::string_view tool);

}  // namespace quarnelle::mcp_build
