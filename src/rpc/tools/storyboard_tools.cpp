// Tools over a chapter's storyboard: list, count, preview an import, save
// drafts, create, update, delete, reorder or clear shots; a shot's pictures
// (list, pick the current one, delete one); and the single-field setters of
// the work and its characters that pictures and speech read.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rpc/local_file_arg.h"
#include "rpc/record_args.h"
#include "rpc/tools/media_paths.h"
#include "rpc/tools/tool_args.h"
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

struct SourceArgs {
  std::optional<std::string> source;
};

// Read after the drafts, which the tool decodes itself as a list of shots.
struct DraftSaveArgs {
  std::optional<bool> replace;  // absent: true
  std::optional<std::string> source;
};

// A shot named with its chapter, which the update checks it belongs to.
struct ShotInChapterArgs {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
};

struct ShotImageArgs {
  std::int64_t shot_id = 0;
  std::int64_t image_id = 0;
};

struct ImageArgs {
  std::int64_t image_id = 0;
};

// A table file to import; when given, the tool reads it as a local file.
struct ImportFileArgs {
  std::optional<std::string> file_path;
};

// The import's plain members, read between its format and its column map,
// which like its split are decoded as the desktop's request decodes them.
struct ImportTextArgs {
  std::optional<std::string> text;
  std::optional<std::string> sheet;
  std::optional<bool> has_header;
};

// The single-field setters of the work and its characters: the owner's id,
// then the value (absent or null: the empty text). Each setter's table names
// both arguments.
enum class Setter { art_style, style_prompt, image_prompt, voice, voice_style };
template <Setter>
struct SetterArgs {
  std::int64_t id = 0;
  std::optional<std::string> value;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::SourceArgs, field("source", &R::source));
QN_RECORD_FIELDS(quarnelle::rpc::DraftSaveArgs, field("replace", &R::replace), field("source", &R::source));
QN_RECORD_FIELDS(quarnelle::rpc::ShotInChapterArgs, field("id", &R::id), field("chapter_id", &R::chapter_id));
QN_RECORD_FIELDS(quarnelle::rpc::ShotImageArgs, field("shot_id", &R::shot_id), field("image_id", &R::image_id));
QN_RECORD_FIELDS(quarnelle::rpc::ImageArgs, field("image_id", &R::image_id));
QN_RECORD_FIELDS(quarnelle::rpc::ImportFileArgs, field("file_path", &R::file_path));
QN_RECORD_FIELDS(quarnelle::rpc::ImportTextArgs, field("text", &R::text), field("sheet", &R::sheet),
                 field("has_header", &R::has_header));
QN_NAMED_RECORD_FIELDS(quarnelle::rpc::SetterArgs<quarnelle::rpc::Setter::art_style>, "ArtStyleArgs",
                       field("project_id", &R::id), field("art_style", &R::value));
QN_NAMED_RECORD_FIELDS(quarnelle::rpc::SetterArgs<quarnelle::rpc::Setter::style_prompt>, "StylePromptArgs",
                       field("project_id", &R::id), field("style_prompt", &R::value));
QN_NAMED_RECORD_FIELDS(quarnelle::rpc::SetterArgs<quarnelle::rpc::Setter::image_prompt>, "ImagePromptArgs",
                       field("character_id", &R::id), field("image_prompt", &R::value));
QN_NAMED_RECORD_FIELDS(quarnelle::rpc::SetterArgs<quarnelle::rpc::Setter::voice>, "VoiceArgs",
                       field("character_id", &R::id), field("voice_id", &R::value));
QN_NAMED_RECORD_FIELDS(quarnelle::rpc::SetterArgs<quarnelle::rpc::Setter::voice_style>, "VoiceStyleArgs",
                       field("character_id", &R::id), field("voice_style", &R::value));

namespace quarnelle::rpc {

namespace {

// The source trimmed; absent or blank is "import".
std::string source_or_import(const std::optional<std::string>& source) {
  if (!source) return "import";
  std::string trimmed(trim_unicode_whitespace(*source));
  return trimmed.empty() ? std::string("import") : trimmed;
}

RpcValue list_storyboard_shots_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  return reply_of(call.state.db.with_lock(load_readable_chapter_shots, chapter_id));
}

RpcValue chapter_artifact_summary_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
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
  RPC_TRY(const auto [file_path], read_record_args<ImportFileArgs>(args));
  request.file_path = file_path;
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
  RPC_TRY(ImportTextArgs plain, read_record_args<ImportTextArgs>(args));
  request.text = std::move(plain.text);
  request.sheet = std::move(plain.sheet);
  request.has_header = plain.has_header;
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
  RPC_TRY(const auto chapter, read_record_args<ChapterInProjectArgs>(args));
  // The drafts are a list of shots: decoded here, with their own answer.
  const Args* drafts_value = find_arg(args, "drafts");
  if (!drafts_value) return rpc_fail(RpcError::error("缺少参数 drafts（分镜草稿数组）"));
  auto drafts = decode_json_value<std::vector<ShotDraft>>(*drafts_value);
  if (!drafts) return rpc_fail(RpcError::error(fmt::format("drafts 解析失败: {}", drafts.error())));
  std::size_t with_point_index = 0;
  for (ShotDraft& draft : *drafts) {
    if (draft.point_index) ++with_point_index;
    draft.point_index.reset();
  }
  RPC_TRY(const DraftSaveArgs options, read_record_args<DraftSaveArgs>(args));
  RPC_TRY(auto saved,
          app(save_storyboard_from_draft(call.state, chapter.project_id, chapter.chapter_id, *drafts,
                                         options.replace.value_or(true), source_or_import(options.source))));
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
  RPC_TRY(const auto [source], read_record_args<SourceArgs>(args));
  input.source = source_or_import(source);
  return id_of(create_storyboard_shot(call.state, input));
}

RpcValue update_storyboard_shot_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(const auto target, read_record_args<ShotInChapterArgs>(args));
  const auto [id, chapter_id] = target;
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
  RPC_TRY(const auto [id], read_record_args<IdArgs>(call.args));
  return ok_of(delete_storyboard_shot(call.state, id));
}

// The ids are read by hand: a list of integers, which no record member holds,
// and required, with an answer of its own.
RpcValue reorder_storyboard_shots_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  const Args* ids_value = find_arg(call.args, "ids");
  if (!ids_value || !ids_value->is_array()) return rpc_fail(RpcError::error("缺少参数 ids（分镜 id 数组）"));
  RPC_TRY(auto ids, opt_arg<std::vector<std::int64_t>>(call.args, "ids"));
  return ok_of(reorder_storyboard_shots(call.state, chapter_id, *ids));
}

RpcValue clear_chapter_storyboard_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  RPC_TRY(auto cleared, app(clear_chapter_storyboard(call.state, chapter_id)));
  return nlohmann::ordered_json{{"cleared", cleared}};
}

RpcValue list_shot_images_tool(const ToolCall& call) {
  RPC_TRY(const auto [shot_id], read_record_args<ShotArgs>(call.args));
  RPC_TRY(auto images, app(list_shot_images(call.state, shot_id)));
  return list_with_absolute(images, call.handle.data_dir(), "path", "absolute_path");
}

RpcValue set_current_shot_image_tool(const ToolCall& call) {
  RPC_TRY(const auto choice, read_record_args<ShotImageArgs>(call.args));
  RPC_TRY(StoryboardShot shot,
          app(set_current_shot_image(call.state, call.handle.data_dir(), choice.shot_id, choice.image_id)));
  return shot_value(shot, call.handle.data_dir());
}

RpcValue delete_shot_image_tool(const ToolCall& call) {
  RPC_TRY(const auto [image_id], read_record_args<ImageArgs>(call.args));
  RPC_TRY(StoryboardShot shot, app(delete_shot_image(call.state, call.handle.data_dir(), image_id)));
  return shot_value(shot, call.handle.data_dir());
}

template <Setter Which, Status (*Set)(AppState&, std::int64_t, std::string_view)>
RpcValue setter_tool(const ToolCall& call) {
  RPC_TRY(const auto setter, read_record_args<SetterArgs<Which>>(call.args));
  return ok_of(Set(call.state, setter.id, setter.value.value_or("")));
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
  registry.add("set_project_art_style", setter_tool<Setter::art_style, set_project_art_style>);
  registry.add("set_project_style_prompt", setter_tool<Setter::style_prompt, set_project_style_prompt>);
  registry.add("set_character_image_prompt", setter_tool<Setter::image_prompt, set_character_image_prompt>);
  registry.add("set_character_voice", setter_tool<Setter::voice, set_character_voice>);
  registry.add("set_character_voice_style", setter_tool<Setter::voice_style, set_character_voice_style>);
}

}  // namespace quarnelle::rpc
