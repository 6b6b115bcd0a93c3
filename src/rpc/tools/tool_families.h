#pragma once
// The registration function of each tool family; a family registers only the
// tools whose services are built.

#include "rpc/dispatcher.h"

namespace quarnelle::rpc {

void register_project_tools(ToolRegistry& registry);
void register_story_bible_tools(ToolRegistry& registry);
void register_storyboard_tools(ToolRegistry& registry);
void register_media_tools(ToolRegistry& registry);
void register_import_export_tools(ToolRegistry& registry);
void register_product_tools(ToolRegistry& registry);
void register_ai_tools(ToolRegistry& registry);

inline void register_all_tool_families(ToolRegistry& registry) {
  register_project_tools(registry);
  register_story_bible_tools(registry);
  register_storyboard_tools(registry);
  register_media_tools(registry);
  register_import_export_tools(registry);
  register_product_tools(registry);
  register_ai_tools(registry);
}

}  // namespace quarnelle::rpc
