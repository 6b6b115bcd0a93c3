// Tools over a chapter's storyboard: list, count, preview an import, save
// drafts, create, update, delete, reorder or clear shots; a shot's pictures
// (list, pick the current one, delete one); and the single-field setters of
// the work and its characters that pictures and speech read.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rpc/local_file_arg.h"
#include "rpc/record_args.h"
#include "rpc/tools/media_paths.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/projects/project_service.h"
#include "services/story_bible/characters.h"
#include "services/storyboard/chapter_artifact_summary.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "services/storyboard/storyboard_draft_save.h"
#include "services/storyboard_import/storyboard_import.h"
#include "shared/json_decode/value_decoders.h"
#include "shared/local_path.h"
#include "shared/record_copy.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

// A trimmed source; absent or blank is "import".
RpcResult<std::string> source_or_import(const Args& args) {
  RPC_TRY(auto source, opt_str_arg(args, "source"));
  if (!source) return std::string("import");
  std::string trimmed(trim_unicode_whitespace(*source));
  return trimmed.empty() ? std::string("import") : trimmed;
}

RpcValue list_storyboard_shots_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  return reply_of(call.state.db.with_lock(load_readable_chapter_shots, chapter_id));
}

RpcValue chapter_artifact_summary_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  return reply_of(chapter_artifact_summary(call.state, chapter_id));
}

// "{key} 无效（{accepted}）：{reason}".
RpcError invalid_import_arg(std::string_view key, std::string_view accepted, std::string_view reason) {
  return RpcError::error(fmt::format("{} 无效（{}）：{}", key, accepted, reason));
}

// One import request member decoded as the desktop's request decodes it.
// For a named choice (`variant`), a one-key object whose value is null names
// it as well.
template <class T>
RpcResult<std::optional<T>> read_import_member(const Args& args, std::string_view key, const char* member,
                                               std::string_view accepted,
                                               T storyboard_import::ImportParseRequest::*field, bool variant) {
  const Args* value = find_arg(args, key);
  if (!value || value->is_null()) return std::optional<T>{};
  Args named = *value;
  if (variant && named.is_object() && named.size() == 1 && named.begin().value().is_null()) named = named.begin().key();
  auto decoded = decode_json_value<storyboard_import::ImportParseRequest>(Args{{member, named}});
  if (!decoded) return rpc_fail(invalid_import_arg(key, accepted, decoded.error()));
  return std::optional<T>{std::move((*decoded).*field)};
}

// Reads a pasted text or a local table file and answers the shots found in
// it; nothing is stored. A file path sends the file's content back to the
// caller, so a read-only token may not name one.
RpcValue parse_storyboard_import_tool(const ToolCall& call) {
  using storyboard_import::ImportParseRequest;
  const Args& args = call.args;
  ImportParseRequest request;
  RPC_TRY(request.file_path, opt_str_arg(args, "filePath"));
  if (request.file_path && !clean_local_path_arg(*request.file_path).empty()) {
    if (call.caller.read_only)
      return rpc_fail(
          RpcError::denied("当前 token 为只读，不能通过 filePath 读取本机文件（该参数会把文件内容回给调用方）；"
                           "请改用 text 参数传入内容"));
    std::vector<std::string_view> extensions(storyboard_import::storyboard_import_extensions().begin(),
                                             storyboard_import::storyboard_import_extensions().end());
    RPC_TRY(request.file_path, read_local_file_arg(args, "filePath", extensions, 10ull * 1024 * 1024));
  }
  RPC_TRY(auto format, read_import_member(args, "format", "format", "auto / json / table / blocks / prompts",
                                          &ImportParseRequest::format, true));
  if (format) request.format = *format;
  RPC_TRY(request.text, opt_str_arg(args, "text"));
  RPC_TRY(request.sheet, opt_str_arg(args, "sheet"));
  RPC_TRY(request.has_header, opt_bool_arg(args, "hasHeader"));
  RPC_TRY(auto column_map, read_import_member(args, "columnMap", "column_map", R"([{"header":"...","field":"..."}])",
                                              &ImportParseRequest::column_map, false));
  if (column_map) request.column_map = std::move(*column_map);
  RPC_TRY(auto split, read_import_member(args, "promptsSplit", "prompts_split", "line / paragraph",
                                         &ImportParseRequest::prompts_split, true));
  if (split) request.prompts_split = *split;
  // The request's own task is a worker thread: parsing here holds up no
  // other call.
  return reply_of(storyboard_import::run_storyboard_import(std::move(request)));
}

RpcValue save_storyboard_from_draft_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto project_id, require_i64_arg(args, "projectId"));
  RPC_TRY(auto chapter_id, require_i64_arg(args, "chapterId"));
  const Args* drafts_value = find_arg(args, "drafts");
  if (!drafts_value) return rpc_fail(RpcError::error("缺少参数 drafts（分镜草稿数组）"));
  auto drafts = decode_json_value<std::vector<ShotDraft>>(*drafts_value);
  if (!drafts) return rpc_fail(RpcError::error(fmt::format("drafts 解析失败: {}", drafts.error())));
  std::size_t with_point_index = 0;
  for (ShotDraft& draft : *drafts) {
    if (draft.point_index) ++with_point_index;
    draft.point_index.reset();
  }
  RPC_TRY(const bool replace, flag_arg(args, "replace", true));
  RPC_TRY(auto source, source_or_import(args));
  RPC_TRY(auto saved, app(save_storyboard_from_draft(call.state, project_id, chapter_id, *drafts, replace, source)));
  nlohmann::ordered_json reply{{"saved", saved}};
  if (with_point_index > 0) {
    reply["warnings"] = nlohmann::ordered_json::array(
        {fmt::format("{} 个草稿带了 point_index（卖点编号），已忽略：编号只对生成那一刻的卖点列表有效，保存时不认；"
                     "要绑定卖点请传 point_id（卖点 id，须属于作品当前所绑商品且未删除，否则置空）。"
                     "ai_generate_storyboard 返回的草稿已带换算好的 point_id，原样传回即可。",
                     with_point_index)});
  }
  return reply;
}

RpcValue create_storyboard_shot_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto input, read_record_args<StoryboardShotInput>(args));
  RPC_TRY(input.source, source_or_import(args));
  return id_of(create_storyboard_shot(call.state, input));
}

RpcValue update_storyboard_shot_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto id, require_i64_arg(args, "id"));
  RPC_TRY(auto chapter_id, require_i64_arg(args, "chapterId"));
  // Through a named local: g++ 12 warns of a maybe-uninitialised list when
  // it is moved out of a temporary result.
  auto shots = call.state.db.with_lock(load_chapter_shots, chapter_id);
  if (!shots) return rpc_fail(to_rpc_error(shots.error()));
  auto found = std::find_if(shots->begin(), shots->end(), [id](const StoryboardShot& shot) { return shot.id == id; });
  if (found == shots->end())
    return rpc_fail(RpcError::not_found(fmt::format("分镜 {} 不存在于章节 {}", id, chapter_id)));
  // Every field of the shot as stored, then the given arguments over it; the
  // shot stays in its work and chapter, and the source is never changed here.
  StoryboardShotInput input = record_from_fields<StoryboardShotInput>(*found);
  input.source.reset();
  RPC_CHECK(read_given_record_args(args, input, {"project_id", "chapter_id"}));
  return ok_of(update_storyboard_shot(call.state, id, input));
}

RpcValue delete_storyboard_shot_tool(const ToolCall& call) {
  RPC_TRY(auto id, require_i64_arg(call.args, "id"));
  return ok_of(delete_storyboard_shot(call.state, id));
}

RpcValue reorder_storyboard_shots_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  const Args* ids_value = find_arg(call.args, "ids");
  if (!ids_value || !ids_value->is_array()) return rpc_fail(RpcError::error("缺少参数 ids（分镜 id 数组）"));
  RPC_TRY(auto ids, opt_arg<std::vector<std::int64_t>>(call.args, "ids"));
  return ok_of(reorder_storyboard_shots(call.state, chapter_id, *ids));
}

RpcValue clear_chapter_storyboard_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(auto cleared, app(clear_chapter_storyboard(call.state, chapter_id)));
  return nlohmann::ordered_json{{"cleared", cleared}};
}

RpcValue list_shot_images_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(auto images, app(list_shot_images(call.state, shot_id)));
  return list_with_absolute(images, call.handle.data_dir(), "path", "absolute_path");
}

RpcValue set_current_shot_image_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(auto image_id, require_i64_arg(call.args, "imageId"));
  RPC_TRY(StoryboardShot shot, app(set_current_shot_image(call.state, call.handle.data_dir(), shot_id, image_id)));
  return shot_value(shot, call.handle.data_dir());
}

RpcValue delete_shot_image_tool(const ToolCall& call) {
  RPC_TRY(auto image_id, require_i64_arg(call.args, "imageId"));
  RPC_TRY(StoryboardShot shot, app(delete_shot_image(call.state, call.handle.data_dir(), image_id)));
  return shot_value(shot, call.handle.data_dir());
}

// The value of a setter: a string as sent; absent or null the empty text.
RpcResult<std::string> setter_value(const Args& args, std::string_view key) {
  RPC_TRY(auto value, opt_str_arg(args, key));
  return value.value_or("");
}

template <Status (*Set)(AppState&, std::int64_t, std::string_view)>
ToolBody setter_tool(std::string_view id_key, std::string_view value_key) {
  return [id_key, value_key](const ToolCall& call) -> RpcValue {
    RPC_TRY(auto id, require_i64_arg(call.args, id_key));
    RPC_TRY(auto value, setter_value(call.args, value_key));
    return ok_of(Set(call.state, id, value));
  };
}

}  // namespace

void register_storyboard_tools(ToolRegistry& registry) {
  registry.add("list_storyboard_shots", list_storyboard_shots_tool);
  registry.add("parse_storyboard_import", parse_storyboard_import_tool);
  registry.add("chapter_artifact_summary", chapter_artifact_summary_tool);
  registry.add("save_storyboard_from_draft", save_storyboard_from_draft_tool);
  registry.add("create_storyboard_shot", create_storyboard_shot_tool);
  registry.add("update_storyboard_shot", update_storyboard_shot_tool);
  registry.add("delete_storyboard_shot", delete_storyboard_shot_tool);
  registry.add("reorder_storyboard_shots", reorder_storyboard_shots_tool);
  registry.add("clear_chapter_storyboard", clear_chapter_storyboard_tool);
  registry.add("list_shot_images", list_shot_images_tool);
  registry.add("set_current_shot_image", set_current_shot_image_tool);
  registry.add("delete_shot_image", delete_shot_image_tool);
  registry.add("set_project_art_style", setter_tool<set_project_art_style>("projectId", "artStyle"));
  registry.add("set_project_style_prompt", setter_tool<set_project_style_prompt>("projectId", "stylePrompt"));
  registry.add("set_character_image_prompt", setter_tool<set_character_image_prompt>("characterId", "imagePrompt"));
  registry.add("set_character_voice", setter_tool<set_character_voice>("characterId", "voiceId"));
  registry.add("set_character_voice_style", setter_tool<set_character_voice_style>("characterId", "voiceStyle"));
}

}  // namespace quarnelle::rpc
