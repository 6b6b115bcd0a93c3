#pragma once
// The registration function of each tool family; a family registers only the
// tools whose services are built. The families mirror the command groups: a
// tool lives in <group>_tools.cpp beside its command's <group>_commands.cpp
// (a tool without a command of its name beside the command it stands nearest).

#include "rpc/dispatcher.h"

namespace quarnelle::rpc {

void register_project_tools(ToolRegistry& registry);
void register_chapter_tools(ToolRegistry& registry);
void register_ai_tools(ToolRegistry& registry);
void register_story_bible_tools(ToolRegistry& registry);
void register_storyboard_tools(ToolRegistry& registry);
void register_shot_image_tools(ToolRegistry& registry);
void register_media_tools(ToolRegistry& registry);
void register_film_tools(ToolRegistry& registry);
void register_product_tools(ToolRegistry& registry);
void register_compliance_tools(ToolRegistry& registry);
void register_product_ai_tools(ToolRegistry& registry);
void register_import_export_tools(ToolRegistry& registry);

// In the order of the command groups; the registry is keyed by name, so the
// order changes nothing a caller sees (the tool list is rpc_tool_table()).
inline void register_all_tool_families(ToolRegistry& registry) {
  register_project_tools(registry);
  register_chapter_tools(registry);
  register_ai_tools(registry);
  register_story_bible_tools(registry);
  register_storyboard_tools(registry);
  register_shot_image_tools(registry);
  register_media_tools(registry);
  register_film_tools(registry);
  register_product_tools(registry);
  register_compliance_tools(registry);
  register_product_ai_tools(registry);
  register_import_export_tools(registry);
}

}  // namespace quarnelle::rpc
