// Tools over a work's chapters and their saved versions.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "rpc/record_args.h"
#include "rpc/scope_check.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/chapters/chapter_text_replace.h"
#include "services/chapters/chapter_versions.h"
#include "services/chapters/chapters.h"

namespace quarnelle::rpc {

namespace {

// Shared by the tools that read and restore a version. Both unpack it with a structured binding,
// which must name every member, so adding a field here means changing both.
struct VersionArgs {
  std::int64_t version_id = 0;
};

// The columns update_chapter writes, each only when given, after the chapter's id.
struct ChapterEditArgs {
  // Not optional, unlike the fields below: it picks the chapter and is passed beside the edit,
  // never as part of it.
  std::int64_t id = 0;
  std::optional<std::string> volume;
  std::optional<std::string> title;
  std::optional<std::string> outline;
  std::optional<std::int64_t> order_index;
};

struct OutlineArgs {
  std::int64_t project_id = 0;
  std::string outline;
};

}  // namespace

}  // namespace quarnelle::rpc

// The field tables are template specialisations and must stand at global scope, so the namespaces
// close above and open again below. The records remain reachable because an unnamed namespace is
// visible throughout its own source file.
QN_RECORD_FIELDS(quarnelle::rpc::VersionArgs, field("version_id", &R::version_id));
QN_RECORD_FIELDS(quarnelle::rpc::ChapterEditArgs, field("id", &R::id), field("volume", &R::volume),
                 field("title", &R::title), field("outline", &R::outline), field("order_index", &R::order_index));
QN_RECORD_FIELDS(quarnelle::rpc::OutlineArgs, field("project_id", &R::project_id), field("outline", &R::outline));

namespace quarnelle::rpc {

namespace {

// The id is read by hand: its answer says the id is a chapter's.
RpcValue get_chapter_tool(const ToolCall& call) {
  const Args* id = find_arg(call.args, "id");
  // The pointer is tested before it is dereferenced, and an absent id and one that is not an
  // integer get the same answer.
  if (!id || !json_i64(*id)) return rpc_fail(RpcError::error("缺少参数 id（章节 id）"));
  return reply_of(get_chapter(call.state, *json_i64(*id)));
}

RpcValue list_chapters_tool(const ToolCall& call) {
  RPC_TRY(const auto [project_id], read_record_args<ProjectArgs>(call.args));
  return reply_of(list_chapters(call.state.db, project_id));
}

RpcValue list_chapter_versions_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  return reply_of(list_chapter_versions(call.state, chapter_id));
}

RpcValue get_chapter_version_tool(const ToolCall& call) {
  RPC_TRY(const auto [version_id], read_record_args<VersionArgs>(call.args));
  return reply_of(get_chapter_version(call.state, version_id));
}

RpcValue create_chapter_tool(const ToolCall& call) {
  RPC_TRY(ChapterInput input, read_record_args<ChapterInput>(call.args));
  // Answers notfound before anything is created when the work is missing or deleted. The scope
  // check cannot stand in for this, as unrestricted callers pass it without a lookup.
  RPC_CHECK(require_live_project(call.state.db, input.project_id));
  return id_of(create_chapter(call.state, input));
}

// Writes volume, title, outline and order index as given and nothing else:
// never the text, which the window may be saving at the same time.
RpcValue update_chapter_tool(const ToolCall& call) {
  RPC_TRY(ChapterEditArgs given, read_record_args<ChapterEditArgs>(call.args));
  // The values are matched to ChapterEdit by position, and the first three have the same type, so
  // a swapped pair would compile and write the title into the volume. Fields that were not given
  // stay empty optionals. Only the strings are moved from, so `given.id` is still good on the next
  // line.
  const ChapterEdit edit{std::move(given.volume), std::move(given.title), std::move(given.outline), given.order_index};
  return ok_of(edit_chapter(call.state, given.id, edit));
}

// The content is read by hand: any string, the empty one too, and its
// answer says how to clear the text.
RpcValue update_chapter_content_tool(const ToolCall& call) {
  RPC_TRY(const auto [id], read_record_args<IdArgs>(call.args));
  const Args* content = find_arg(call.args, "content");
  // The type test must come before get_ref below, which throws when the JSON value is not a
  // string. Null and numbers are refused here, while "" passes and clears the text.
  if (!content || !content->is_string())
    return rpc_fail(RpcError::error("缺少参数 content（字符串；传空串 \"\" 表示清空正文）"));
  // The text is passed by reference straight from the call's arguments, without a copy. On failure
  // RPC_TRY returns the error, so a word count is answered only after the replacement succeeded.
  RPC_TRY(auto word_count, app(replace_chapter_content_keeping_version(call.state, id, "ai_revise",
                                                                       content->get_ref<const std::string&>())));
  return nlohmann::ordered_json{{"wordCount", word_count}};
}

RpcValue delete_chapter_tool(const ToolCall& call) {
  RPC_TRY(const auto [id], read_record_args<IdArgs>(call.args));
  return ok_of(delete_chapter(call.state, id));
}

RpcValue create_chapters_from_outline_tool(const ToolCall& call) {
  RPC_TRY(const OutlineArgs given, read_record_args<OutlineArgs>(call.args));
  // The same guard as in create_chapter_tool, run before the outline is used, so an id with no
  // live work yields notfound and no chapters.
  RPC_CHECK(require_live_project(call.state.db, given.project_id));
  RPC_TRY(auto created, app(create_chapters_from_outline(call.state, given.project_id, given.outline)));
  return nlohmann::ordered_json{{"created", created}};
}

RpcValue restore_chapter_version_tool(const ToolCall& call) {
  // Only the version's id is sent, not its chapter's; the tool table therefore scopes this call
  // through versionId as a ChapterVersion.
  RPC_TRY(const auto [version_id], read_record_args<VersionArgs>(call.args));
  return ok_of(restore_chapter_version(call.state, version_id));
}

}  // namespace

// Each name here also has a row in the tool table, which supplies its category and scope rule.
// When adding or renaming a tool, change both, because find_rpc_tool returns null for a name
// without a row.
void register_chapter_tools(ToolRegistry& registry) {
  registry.add("get_chapter", get_chapter_tool);
  registry.add("list_chapters", list_chapters_tool);
  registry.add("list_chapter_versions", list_chapter_versions_tool);
  registry.add("get_chapter_version", get_chapter_version_tool);
  registry.add("create_chapter", create_chapter_tool);
  registry.add("update_chapter", update_chapter_tool);
  registry.add("update_chapter_content", update_chapter_content_tool);
  registry.add("delete_chapter", delete_chapter_tool);
  registry.add("create_chapters_from_outline", create_chapters_from_outline_tool);
  registry.add("restore_chapter_version", restore_chapter_version_tool);
}

}  // namespace quarnelle::rpc
