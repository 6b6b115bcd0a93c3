#pragma once
// The fixed table of the RPC tools: each tool's category (what a
// read-only token may call) and its project-scope rule (what a token limited
// to some works may call and with which arguments).

#include <span>
#include <string_view>
#include <vector>

namespace quarnelle::rpc {

enum class ToolCategory { Read, Write, Ai, Media, Export };

enum class EntityKind {
  Project,
  Chapter,
  Shot,
  Character,
  Worldbuilding,
  Timeline,
  ChapterVersion,
  ShotImage,
  Provider,
  ProductRead,
  ProductWrite,
  SellingPoint,
};

enum class ArgShape { SingleId, IdList, ObjectList };

struct ScopedArg {
  std::string_view key;
  EntityKind kind;
  ArgShape shape = ArgShape::SingleId;
  // ObjectList: the member of each element that holds the id.
  std::string_view field = {};
};

enum class ScopeRule { None, Refused, ForbiddenArg, ScopedIds, ListProjectsFilter, ListProductsFilter, MustCarryArg };

struct RpcTool {
  std::string_view name;
  ToolCategory category;
  ScopeRule rule;
  // Refused, ForbiddenArg, MustCarryArg: the reason; the latter two: `key`.
  std::string_view key = {};
  std::string_view reason = {};
  std::vector<ScopedArg> scoped = {};
};

// Every entry in table order.
std::span<const RpcTool> rpc_tool_table();

// Exact, case-sensitive lookup.
const RpcTool* find_rpc_tool(std::string_view name);

}  // namespace quarnelle::rpc
