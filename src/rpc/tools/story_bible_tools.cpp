// Tools over a work's story bible: characters, worldbuilding terms, timeline
// events, and the single-field setters that pictures and speech read.

#include <string>

#include <fmt/format.h>

#include "rpc/scope_check.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/projects/project_service.h"
#include "services/story_bible/characters.h"
#include "services/story_bible/worldbuilding_timeline.h"

namespace quarnelle::rpc {

namespace {

// The value of a setter: a string as sent, anything else the empty text.
std::string setter_value(const Args& args, std::string_view key) { return opt_str_arg(args, key).value_or(""); }

// {"ok": true} when the edit changed the work's entry; notfound `message`
// filled with the id and the work when the work has no live entry of that id.
RpcValue edited_entry(Result<bool> changed, std::int64_t id, std::int64_t project_id, std::string_view message) {
  RPC_TRY(bool any, app(std::move(changed)));
  if (!any) return rpc_fail(RpcError::not_found(fmt::format(fmt::runtime(message), id, project_id)));
  return ok_reply();
}

RpcValue list_characters_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  return reply_of(list_characters(call.state.db, project_id));
}

RpcValue list_worldbuilding_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  return reply_of(list_worldbuilding(call.state.db, project_id));
}

RpcValue list_timeline_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  return reply_of(list_timeline(call.state.db, project_id));
}

RpcValue create_character_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  RPC_TRY(auto name, require_str_arg(args, "name"));
  RPC_CHECK(require_live_project(call.state.db, project_id));
  CharacterInput input;
  input.project_id = project_id;
  input.name = name;
  input.traits = opt_str_list_arg(args, "traits");
  input.role = opt_str_arg(args, "role");
  input.one_liner = opt_str_arg(args, "oneLiner");
  input.appearance = opt_str_arg(args, "appearance");
  input.personality = opt_str_arg(args, "personality");
  input.relations = opt_str_arg(args, "relations");
  input.notes = opt_str_arg(args, "notes");
  return id_of(create_character(call.state, input));
}

RpcValue create_worldbuilding_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  RPC_TRY(auto term, require_str_arg(args, "term"));
  RPC_CHECK(require_live_project(call.state.db, project_id));
  WorldbuildingInput input;
  input.project_id = project_id;
  input.term = term;
  input.category = opt_str_arg(args, "category");
  input.description = opt_str_arg(args, "description");
  return id_of(create_worldbuilding(call.state, input));
}

RpcValue create_timeline_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  RPC_TRY(auto time_label, require_str_arg(args, "timeLabel"));
  RPC_TRY(auto event, require_str_arg(args, "event"));
  RPC_CHECK(require_live_project(call.state.db, project_id));
  RPC_CHECK(app(parse_related_chapter_arg(call.state, project_id, args)));
  TimelineInput input;
  input.project_id = project_id;
  input.time_label = time_label;
  input.event = event;
  input.related_chapter_id = opt_i64_arg(args, "relatedChapterId");
  input.order_index = opt_i64_arg(args, "orderIndex");
  return id_of(create_timeline(call.state, input));
}

// The update tools write only the fields the call gives, in one statement
// that also checks the entry belongs to the work, so that what the window
// saves meanwhile in the other fields is kept.
RpcValue update_character_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto id, require_i64_arg(args, "id"));
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  CharacterEdit edit;
  edit.traits = opt_str_list_arg(args, "traits");
  edit.name = opt_str_arg(args, "name");
  edit.role = opt_str_arg(args, "role");
  edit.one_liner = opt_str_arg(args, "oneLiner");
  edit.appearance = opt_str_arg(args, "appearance");
  edit.personality = opt_str_arg(args, "personality");
  edit.relations = opt_str_arg(args, "relations");
  edit.notes = opt_str_arg(args, "notes");
  return edited_entry(edit_character(call.state, id, project_id, edit), id, project_id, "角色 {} 不存在于作品 {}");
}

RpcValue update_worldbuilding_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto id, require_i64_arg(args, "id"));
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  WorldbuildingEdit edit;
  edit.category = opt_str_arg(args, "category");
  edit.term = opt_str_arg(args, "term");
  edit.description = opt_str_arg(args, "description");
  return edited_entry(edit_worldbuilding(call.state, id, project_id, edit), id, project_id,
                      "世界观词条 {} 不存在于作品 {}");
}

RpcValue update_timeline_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto id, require_i64_arg(args, "id"));
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  RPC_CHECK(app(parse_related_chapter_arg(call.state, project_id, args)));
  TimelineEdit edit;
  edit.time_label = opt_str_arg(args, "timeLabel");
  edit.event = opt_str_arg(args, "event");
  edit.related_chapter_id = opt_i64_arg(args, "relatedChapterId");
  edit.order_index = opt_i64_arg(args, "orderIndex");
  return edited_entry(edit_timeline(call.state, id, project_id, edit), id, project_id, "时间线条目 {} 不存在于作品 {}");
}

template <Status (*Delete)(AppState&, std::int64_t)>
RpcValue delete_tool(const ToolCall& call) {
  RPC_TRY(auto id, require_i64_arg(call.args, "id"));
  return ok_of(Delete(call.state, id));
}

template <Status (*Set)(AppState&, std::int64_t, std::string_view)>
ToolBody setter_tool(std::string_view id_key, std::string_view value_key) {
  return [id_key, value_key](const ToolCall& call) -> RpcValue {
    RPC_TRY(auto id, require_i64_arg(call.args, id_key));
    return ok_of(Set(call.state, id, setter_value(call.args, value_key)));
  };
}

}  // namespace

void register_story_bible_tools(ToolRegistry& registry) {
  registry.add("list_characters", list_characters_tool);
  registry.add("list_worldbuilding", list_worldbuilding_tool);
  registry.add("list_timeline", list_timeline_tool);
  registry.add("create_character", create_character_tool);
  registry.add("create_worldbuilding", create_worldbuilding_tool);
  registry.add("create_timeline", create_timeline_tool);
  registry.add("update_character", update_character_tool);
  registry.add("update_worldbuilding", update_worldbuilding_tool);
  registry.add("update_timeline", update_timeline_tool);
  registry.add("delete_character", delete_tool<delete_character>);
  registry.add("delete_worldbuilding", delete_tool<delete_worldbuilding>);
  registry.add("delete_timeline", delete_tool<delete_timeline>);
  registry.add("set_project_art_style", setter_tool<set_project_art_style>("projectId", "artStyle"));
  registry.add("set_project_style_prompt", setter_tool<set_project_style_prompt>("projectId", "stylePrompt"));
  registry.add("set_character_image_prompt", setter_tool<set_character_image_prompt>("characterId", "imagePrompt"));
  registry.add("set_character_voice", setter_tool<set_character_voice>("characterId", "voiceId"));
  registry.add("set_character_voice_style", setter_tool<set_character_voice_style>("characterId", "voiceStyle"));
}

}  // namespace quarnelle::rpc
