// Tools over a work's story bible: characters, worldbuilding terms and
// timeline events.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "rpc/record_args.h"
#include "rpc/scope_check.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/story_bible/characters.h"
#include "services/story_bible/worldbuilding_timeline.h"

namespace quarnelle::rpc {

namespace {

// An entry named with its work, which the edit checks it belongs to.
struct EntryInProjectArgs {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::EntryInProjectArgs, field("id", &R::id), field("project_id", &R::project_id));

namespace quarnelle::rpc {

namespace {

// {"ok": true} when the edit changed the work's entry; notfound `message`
// filled with the id and the work when the work has no live entry of that id.
RpcValue edited_entry(Result<bool> changed, const EntryInProjectArgs& entry, std::string_view message) {
  RPC_TRY(bool any, app(std::move(changed)));
  if (!any) return rpc_fail(RpcError::not_found(fmt::format(fmt::runtime(message), entry.id, entry.project_id)));
  return ok_reply();
}

RpcValue list_characters_tool(const ToolCall& call) {
  RPC_TRY(const auto [project_id], read_record_args<ProjectArgs>(call.args));
  return reply_of(list_characters(call.state.db, project_id));
}

RpcValue list_worldbuilding_tool(const ToolCall& call) {
  RPC_TRY(const auto [project_id], read_record_args<ProjectArgs>(call.args));
  return reply_of(list_worldbuilding(call.state.db, project_id));
}

RpcValue list_timeline_tool(const ToolCall& call) {
  RPC_TRY(const auto [project_id], read_record_args<ProjectArgs>(call.args));
  return reply_of(list_timeline(call.state.db, project_id));
}

RpcValue create_character_tool(const ToolCall& call) {
  RPC_TRY(CharacterInput input, read_record_args<CharacterInput>(call.args));
  RPC_CHECK(require_live_project(call.state.db, input.project_id));
  return id_of(create_character(call.state, input));
}

RpcValue create_worldbuilding_tool(const ToolCall& call) {
  RPC_TRY(WorldbuildingInput input, read_record_args<WorldbuildingInput>(call.args));
  RPC_CHECK(require_live_project(call.state.db, input.project_id));
  return id_of(create_worldbuilding(call.state, input));
}

RpcValue create_timeline_tool(const ToolCall& call) {
  RPC_TRY(TimelineInput input, read_record_args<TimelineInput>(call.args));
  RPC_CHECK(require_live_project(call.state.db, input.project_id));
  RPC_CHECK(app(parse_related_chapter_arg(call.state, input.project_id, call.args)));
  return id_of(create_timeline(call.state, input));
}

// The update tools write only the fields the call gives, in one statement
// that also checks the entry belongs to the work, so that what the window
// saves meanwhile in the other fields is kept.
RpcValue update_character_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(const auto entry, read_record_args<EntryInProjectArgs>(args));
  RPC_TRY(CharacterEdit edit, read_record_args<CharacterEdit>(args));
  return edited_entry(edit_character(call.state, entry.id, entry.project_id, edit), entry, "角色 {} 不存在于作品 {}");
}

RpcValue update_worldbuilding_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(const auto entry, read_record_args<EntryInProjectArgs>(args));
  RPC_TRY(WorldbuildingEdit edit, read_record_args<WorldbuildingEdit>(args));
  return edited_entry(edit_worldbuilding(call.state, entry.id, entry.project_id, edit), entry,
                      "世界观词条 {} 不存在于作品 {}");
}

RpcValue update_timeline_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(const auto entry, read_record_args<EntryInProjectArgs>(args));
  RPC_CHECK(app(parse_related_chapter_arg(call.state, entry.project_id, args)));
  RPC_TRY(TimelineEdit edit, read_record_args<TimelineEdit>(args));
  return edited_entry(edit_timeline(call.state, entry.id, entry.project_id, edit), entry,
                      "时间线条目 {} 不存在于作品 {}");
}

template <Status (*Delete)(AppState&, std::int64_t)>
RpcValue delete_tool(const ToolCall& call) {
  RPC_TRY(const auto [id], read_record_args<IdArgs>(call.args));
  return ok_of(Delete(call.state, id));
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
}

}  // namespace quarnelle::rpc
