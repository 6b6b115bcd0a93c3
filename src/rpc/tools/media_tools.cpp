// Tools over a storyboard's clips and voice-over, their media tasks, the
// voices, and the export of one stored media file. Paths in replies come with
// their absolute form beside them. A single shot's clip is answered once the
// vendor has accepted the job and a chapter's batches once they are
// submitted; the client polls the task lists.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rpc/export_destination.h"
#include "rpc/local_file_arg.h"
#include "rpc/record_args.h"
#include "rpc/tools/media_paths.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ai/voice_pick.h"
#include "services/media/audio_import.h"
#include "services/media/audio_probe.h"
#include "services/media/clip_import.h"
#include "services/media/shot_video_generation.h"
#include "services/media/voice_catalogue.h"
#include "services/media_tasks/media_tasks.h"
#include "services/tts/speech_tasks.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

// The tools' argument records. Their tables are specialisations, which
// belong at global scope, so this namespace closes and opens again below.
struct ShotVideoArgs {
  std::int64_t shot_id = 0;
  std::optional<std::int64_t> last_frame_shot_id;
};
struct ChapterVideosArgs {
  std::int64_t chapter_id = 0;
  bool link_next = false;
  bool overwrite = false;
};
struct ChapterAudiosArgs {
  std::int64_t chapter_id = 0;
  bool allow_unconfigured = false;
  bool overwrite = false;
};
struct CharacterArgs {
  std::int64_t character_id = 0;
};
struct ShotTasksArgs {
  std::int64_t shot_id = 0;
  std::string kind;
};
struct MediaFileArgs {
  std::string rel_path;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::ShotVideoArgs, field("shot_id", &R::shot_id),
                 field("last_frame_shot_id", &R::last_frame_shot_id));
QN_RECORD_FIELDS(quarnelle::rpc::ChapterVideosArgs, field("chapter_id", &R::chapter_id),
                 field("link_next", &R::link_next), field("overwrite", &R::overwrite));
QN_RECORD_FIELDS(quarnelle::rpc::ChapterAudiosArgs, field("chapter_id", &R::chapter_id),
                 field("allow_unconfigured", &R::allow_unconfigured), field("overwrite", &R::overwrite));
QN_RECORD_FIELDS(quarnelle::rpc::CharacterArgs, field("character_id", &R::character_id));
QN_RECORD_FIELDS(quarnelle::rpc::ShotTasksArgs, field("shot_id", &R::shot_id), field("kind", &R::kind));
QN_RECORD_FIELDS(quarnelle::rpc::MediaFileArgs, field("rel_path", &R::rel_path));

namespace quarnelle::rpc {

namespace {

RpcValue media_task_value(const MediaTask& task, const std::filesystem::path& data_dir) {
  return with_absolute(task, data_dir, "result_path", "result_absolute_path");
}

// The answer of a chapter batch whose jobs are submitted: the shots it left
// alone and a note on how to follow the jobs.
nlohmann::ordered_json chapter_batch_reply(const ChapterMediaOutcome& outcome, std::string_view note) {
  return nlohmann::ordered_json{{"ok", true}, {"skippedShotIds", outcome.skipped_shot_ids}, {"note", note}};
}

RpcValue import_shot_video_tool(const ToolCall& call) {
  RPC_TRY(const auto [shot_id], read_record_args<ShotArgs>(call.args));
  RPC_TRY(auto source,
          read_local_file_arg(call.args, "srcPath", {"mp4", "mov", "webm", "mkv", "m4v"}, 2ull * 1024 * 1024 * 1024));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(MediaTask task, app(import_shot_video(call.state, data_dir, shot_id, source, now_compact_timestamp())));
  return media_task_value(task, data_dir);
}

RpcValue import_shot_audio_tool(const ToolCall& call) {
  RPC_TRY(const auto [shot_id], read_record_args<ShotArgs>(call.args));
  RPC_TRY(auto source, read_local_file_arg(call.args, "srcPath", {kAudioExtensions.begin(), kAudioExtensions.end()},
                                           kMaxAudioBytes));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(MediaTask task, app(import_shot_audio(call.state, data_dir, shot_id, source, now_compact_timestamp())));
  return media_task_value(task, data_dir);
}

// Answers once the vendor has accepted the job; the poll goes on in the
// background. A fresh flag under the shot's key, as the desktop's command
// does, so that an earlier cancel of this shot does not stop the new job.
RpcValue generate_shot_video_tool(const ToolCall& call) {
  RPC_TRY(const auto shot, read_record_args<ShotVideoArgs>(call.args));
  RPC_TRY(MediaTask task, app(generate_shot_video_command(call.state, call.handle, shot.shot_id, std::nullopt,
                                                          std::nullopt, shot.last_frame_shot_id)));
  return media_task_value(task, call.handle.data_dir());
}

// The batches run under a fresh flag of their chapter's batch key (set again
// when they end), so the front end can cancel a batch the RPC started.
RpcValue generate_chapter_videos_tool(const ToolCall& call) {
  RPC_TRY(const auto batch, read_record_args<ChapterVideosArgs>(call.args));
  RPC_TRY(ChapterMediaOutcome outcome, app(generate_chapter_videos_command(call.state, call.handle, batch.chapter_id,
                                                                           batch.link_next, batch.overwrite)));
  return chapter_batch_reply(
      outcome,
      "已提交本章逐镜图生视频任务，用 list_chapter_media_tasks 轮询 status / result_absolute_path；"
      "skippedShotIds 为因已有自导入 / 静图成片视频而默认跳过的镜头（overwrite=true 可覆盖）");
}

RpcValue generate_shot_audio_tool(const ToolCall& call) {
  RPC_TRY(const auto [shot_id], read_record_args<ShotArgs>(call.args));
  RPC_TRY(MediaTask task, app(generate_shot_audio(call.state, call.handle, now_compact_timestamp(), shot_id)));
  return media_task_value(task, call.handle.data_dir());
}

RpcValue generate_chapter_audios_tool(const ToolCall& call) {
  RPC_TRY(const auto batch, read_record_args<ChapterAudiosArgs>(call.args));
  RPC_TRY(ChapterMediaOutcome outcome, app(generate_chapter_audios_command(call.state, call.handle, batch.chapter_id,
                                                                           batch.allow_unconfigured, batch.overwrite)));
  return chapter_batch_reply(outcome,
                             "已提交本章逐镜配音任务，用 list_chapter_media_tasks 轮询；"
                             "skippedShotIds 为因已有自导入配音而默认跳过的镜头（overwrite=true 可覆盖）");
}

// Nothing is stored: setting the voice is set_character_voice's job.
RpcValue recommend_character_voice_tool(const ToolCall& call) {
  RPC_TRY(const auto [character_id], read_record_args<CharacterArgs>(call.args));
  RPC_TRY(auto voice, app(ai::recommend_voice_for_character(call.state, character_id, call.cancelled)));
  return nlohmann::ordered_json{{"voiceId", voice}};
}

RpcValue list_tts_voices_tool(const ToolCall& call) { return reply_of(list_tts_voices(call.state.db)); }

RpcValue list_media_tasks_for_shot_tool(const ToolCall& call) {
  RPC_TRY(const auto shot, read_record_args<ShotTasksArgs>(call.args));
  RPC_TRY(auto tasks, app(list_media_tasks_for_shot(call.state, shot.shot_id, shot.kind)));
  return list_with_absolute(tasks, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue list_chapter_media_tasks_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  RPC_TRY(auto tasks, app(list_chapter_media_tasks(call.state, chapter_id)));
  return list_with_absolute(tasks, call.handle.data_dir(), "result_path", "result_absolute_path");
}

// The picture, video and audio products a stored media path may name.
constexpr std::string_view kMediaExtensions[] = {"png", "jpg", "jpeg", "webp", "gif", "mp4", "mov", "webm",
                                                 "mkv", "m4v", "mp3",  "wav",  "m4a", "aac", "ogg", "flac"};

// A JPEG may leave as .jpg or .jpeg; every other product keeps its own
// extension.
RpcResult<std::vector<std::string_view>> media_export_extensions(std::string_view rel_path) {
  const std::string_view trimmed = trim_unicode_whitespace(rel_path);
  const std::vector<std::string_view> jpeg = {"jpg", "jpeg"};
  if (has_allowed_extension(jpeg, trimmed)) return jpeg;
  for (std::string_view known : kMediaExtensions)
    if (has_allowed_extension({known}, trimmed)) return std::vector<std::string_view>{known};
  return rpc_fail(RpcError::error("relPath 不是可导出的媒体文件（只支持图片 / 视频 / 音频产物）"));
}

RpcValue export_media_file_tool(const ToolCall& call) {
  RPC_TRY(const auto [rel_path], read_record_args<MediaFileArgs>(call.args));
  RPC_TRY(auto extensions, media_export_extensions(rel_path));
  RPC_TRY(auto dest, check_export_destination(call.args, call.handle.data_dir(), extensions));
  RPC_CHECK(app(export_media_file(dest.data_dir, rel_path, dest.path)));
  return export_reply(call);
}

}  // namespace

void register_media_tools(ToolRegistry& registry) {
  registry.add("import_shot_video", import_shot_video_tool);
  registry.add("import_shot_audio", import_shot_audio_tool);
  registry.add("generate_shot_video", generate_shot_video_tool);
  registry.add("generate_chapter_videos", generate_chapter_videos_tool);
  registry.add("generate_shot_audio", generate_shot_audio_tool);
  registry.add("generate_chapter_audios", generate_chapter_audios_tool);
  registry.add("recommend_character_voice", recommend_character_voice_tool);
  registry.add("list_media_tasks_for_shot", list_media_tasks_for_shot_tool);
  registry.add("list_chapter_media_tasks", list_chapter_media_tasks_tool);
  registry.add("list_tts_voices", list_tts_voices_tool);
  registry.add("export_media_file", export_media_file_tool);
}

}  // namespace quarnelle::rpc
