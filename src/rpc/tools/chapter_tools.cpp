// Tools over a work's chapters and their saved versions.

#include <string>

#include "rpc/record_args.h"
#include "rpc/scope_check.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/chapters/chapter_text_replace.h"
#include "services/chapters/chapter_versions.h"
#include "services/chapters/chapters.h"

namespace quarnelle::rpc {

namespace {

RpcValue get_chapter_tool(const ToolCall& call) {
  const Args* id = find_arg(call.args, "id");
  if (!id || !json_i64(*id)) return rpc_fail(RpcError::error("缺少参数 id（章节 id）"));
  return reply_of(get_chapter(call.state, *json_i64(*id)));
}

RpcValue list_chapters_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  return reply_of(list_chapters(call.state.db, project_id));
}

RpcValue list_chapter_versions_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  return reply_of(list_chapter_versions(call.state, chapter_id));
}

RpcValue get_chapter_version_tool(const ToolCall& call) {
  RPC_TRY(auto version_id, require_i64_arg(call.args, "versionId"));
  return reply_of(get_chapter_version(call.state, version_id));
}

RpcValue create_chapter_tool(const ToolCall& call) {
  RPC_TRY(ChapterInput input, read_record_args<ChapterInput>(call.args));
  RPC_CHECK(require_live_project(call.state.db, input.project_id));
  return id_of(create_chapter(call.state, input));
}

// Writes volume, title, outline and order index as given and nothing else:
// never the text, which the window may be saving at the same time.
RpcValue update_chapter_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto id, require_i64_arg(args, "id"));
  ChapterEdit edit;
  RPC_TRY(edit.volume, opt_str_arg(args, "volume"));
  RPC_TRY(edit.title, opt_str_arg(args, "title"));
  RPC_TRY(edit.outline, opt_str_arg(args, "outline"));
  RPC_TRY(edit.order_index, opt_i64_arg(args, "orderIndex"));
  return ok_of(edit_chapter(call.state, id, edit));
}

RpcValue update_chapter_content_tool(const ToolCall& call) {
  RPC_TRY(auto id, require_i64_arg(call.args, "id"));
  const Args* content = find_arg(call.args, "content");
  if (!content || !content->is_string())
    return rpc_fail(RpcError::error("缺少参数 content（字符串；传空串 \"\" 表示清空正文）"));
  RPC_TRY(auto word_count, app(replace_chapter_content_keeping_version(call.state, id, "ai_revise",
                                                                       content->get_ref<const std::string&>())));
  return nlohmann::ordered_json{{"wordCount", word_count}};
}

RpcValue delete_chapter_tool(const ToolCall& call) {
  RPC_TRY(auto id, require_i64_arg(call.args, "id"));
  return ok_of(delete_chapter(call.state, id));
}

RpcValue create_chapters_from_outline_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  RPC_TRY(auto outline, require_str_arg(call.args, "outline"));
  RPC_CHECK(require_live_project(call.state.db, project_id));
  RPC_TRY(auto created, app(create_chapters_from_outline(call.state, project_id, outline)));
  return nlohmann::ordered_json{{"created", created}};
}

RpcValue restore_chapter_version_tool(const ToolCall& call) {
  RPC_TRY(auto version_id, require_i64_arg(call.args, "versionId"));
  return ok_of(restore_chapter_version(call.state, version_id));
}

}  // namespace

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
