// Tools over a storyboard's pictures, clips, voice-over, media tasks and
// chapter films. Paths in replies come with their absolute form beside them.
// The generation tools wait for their service inside the call (the HTTP
// request stays open), except a single shot's clip, whose task is answered
// once the vendor has accepted the job, and a chapter film, whose task is
// answered as soon as it runs; the client polls the task lists.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "rpc/local_file_arg.h"
#include "rpc/tools/media_paths.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ai/character_ref_generation.h"
#include "services/ai/voice_pick.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/film/chapter_film.h"
#include "services/media/audio_import.h"
#include "services/media/audio_probe.h"
#include "services/media/clip_import.h"
#include "services/media/shot_video_generation.h"
#include "services/media/voice_catalogue.h"
#include "services/media_tasks/media_tasks.h"
#include "services/projects/chapter_membership.h"
#include "services/storyboard/chapter_image_batch.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_image_generation.h"
#include "services/storyboard/shot_image_import.h"
#include "services/storyboard/shot_queries.h"
#include "services/tts/speech_tasks.h"
#include "shared/time_format.h"

namespace quarnelle::rpc {

namespace {

std::string now_compact_timestamp() { return format_local_now(LocalStampFormat::Compact); }

// Each record in its JSON form with `output` beside `field`.
template <class T>
RpcValue with_absolute(const T& record, const std::filesystem::path& data_dir, std::string_view field,
                       std::string_view output) {
  RPC_TRY(nlohmann::ordered_json value, to_reply(record));
  attach_absolute_path(value, data_dir, field, output);
  return value;
}

template <class T>
RpcValue list_with_absolute(const std::vector<T>& records, const std::filesystem::path& data_dir,
                            std::string_view field, std::string_view output) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const T& record : records) {
    RPC_TRY(nlohmann::ordered_json value, with_absolute(record, data_dir, field, output));
    list.push_back(std::move(value));
  }
  return list;
}

RpcValue shot_value(const StoryboardShot& shot, const std::filesystem::path& data_dir) {
  return with_absolute(shot, data_dir, "image_path", "image_absolute_path");
}

RpcValue generate_shot_image_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  ShotImageJob job;
  job.shot_id = shot_id;
  RPC_TRY(job.make_current, flag_arg(call.args, "setCurrent", true));
  job.stamp = now_compact_timestamp();
  RPC_TRY(StoryboardShot shot, app(generate_shot_image(call.state, call.handle, job)));
  return shot_value(shot, call.handle.data_dir());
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

RpcValue import_shot_image_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(auto source, read_local_file_arg(call.args, "srcPath", {"png", "jpg", "jpeg", "webp"}, 50ull * 1024 * 1024));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(ShotImage image, app(import_shot_image(call.state, data_dir, shot_id, source, now_compact_timestamp())));
  RPC_TRY(auto shot, app(call.state.db.with_lock(load_storyboard_shot, shot_id)));
  if (!shot) return rpc_fail(RpcError::not_found(shot_not_found_text(shot_id)));
  RPC_TRY(auto image_value, with_absolute(image, data_dir, "path", "absolute_path"));
  RPC_TRY(auto shot_json, shot_value(*shot, data_dir));
  return nlohmann::ordered_json{{"image", std::move(image_value)}, {"shot", std::move(shot_json)}};
}

RpcValue generate_chapter_images_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(const bool overwrite, flag_arg(call.args, "overwrite"));
  RPC_TRY(ChapterImagesOutcome outcome, app(generate_chapter_images(call.state, call.handle, now_compact_timestamp(),
                                                                    chapter_id, nullptr, overwrite)));
  RPC_TRY(auto shots, list_with_absolute(outcome.shots, call.handle.data_dir(), "image_path", "image_absolute_path"));
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["shots"] = std::move(shots);
  reply["skipped_shot_ids"] = outcome.skipped_shot_ids;
  reply["skipped_count"] = outcome.skipped_shot_ids.size();
  return reply;
}

// Answers the running task at once; the render goes on in the background
// (a chapter of many shots outlasts a client's patience), and the client
// follows it with list_film_tasks.
RpcValue generate_chapter_film_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_CHECK(app(ensure_chapter_in_project(call.state, project_id, chapter_id)));
  RPC_TRY(FilmTask task, app(submit_chapter_film(call.state, call.handle,
                                                 {project_id, chapter_id, now_compact_timestamp(), "fade", 0.3})));
  return with_absolute(task, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue media_task_value(const MediaTask& task, const std::filesystem::path& data_dir) {
  return with_absolute(task, data_dir, "result_path", "result_absolute_path");
}

// The answer of a chapter batch whose jobs are submitted: the shots it left
// alone and a note on how to follow the jobs.
nlohmann::ordered_json chapter_batch_reply(const ChapterMediaOutcome& outcome, std::string_view note) {
  return nlohmann::ordered_json{{"ok", true}, {"skippedShotIds", outcome.skipped_shot_ids}, {"note", note}};
}

RpcValue generate_character_ref_image_tool(const ToolCall& call) {
  RPC_TRY(auto character_id, require_i64_arg(call.args, "characterId"));
  RPC_TRY(auto prompt_override, opt_str_arg(call.args, "promptOverride"));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(std::string stored, app(generate_character_ref_image(call.state, data_dir, call.handle.runtime().clock(),
                                                               character_id, prompt_override)));
  return nlohmann::ordered_json{{"refImagePath", stored}, {"absolutePath", (data_dir / stored).string()}};
}

RpcValue import_shot_video_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(auto source,
          read_local_file_arg(call.args, "srcPath", {"mp4", "mov", "webm", "mkv", "m4v"}, 2ull * 1024 * 1024 * 1024));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(MediaTask task, app(import_shot_video(call.state, data_dir, shot_id, source, now_compact_timestamp())));
  return media_task_value(task, data_dir);
}

RpcValue import_shot_audio_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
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
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(auto last_frame, opt_i64_arg(call.args, "lastFrameShotId"));
  RPC_TRY(MediaTask task,
          app(generate_shot_video_command(call.state, call.handle, shot_id, std::nullopt, std::nullopt, last_frame)));
  return media_task_value(task, call.handle.data_dir());
}

// The batches run under a fresh flag of their chapter's batch key (set again
// when they end), so the front end can cancel a batch the RPC started.
RpcValue generate_chapter_videos_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(const bool link_next, flag_arg(call.args, "linkNext"));
  RPC_TRY(const bool overwrite, flag_arg(call.args, "overwrite"));
  RPC_TRY(ChapterMediaOutcome outcome,
          app(generate_chapter_videos_command(call.state, call.handle, chapter_id, link_next, overwrite)));
  return chapter_batch_reply(
      outcome,
      "已提交本章逐镜图生视频任务，用 list_chapter_media_tasks 轮询 status / result_absolute_path；"
      "skippedShotIds 为因已有自导入 / 静图成片视频而默认跳过的镜头（overwrite=true 可覆盖）");
}

RpcValue generate_shot_audio_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(MediaTask task, app(generate_shot_audio(call.state, call.handle, now_compact_timestamp(), shot_id)));
  return media_task_value(task, call.handle.data_dir());
}

RpcValue generate_chapter_audios_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(const bool allow_unconfigured, flag_arg(call.args, "allowUnconfigured"));
  RPC_TRY(const bool overwrite, flag_arg(call.args, "overwrite"));
  RPC_TRY(ChapterMediaOutcome outcome,
          app(generate_chapter_audios_command(call.state, call.handle, chapter_id, allow_unconfigured, overwrite)));
  return chapter_batch_reply(outcome,
                             "已提交本章逐镜配音任务，用 list_chapter_media_tasks 轮询；"
                             "skippedShotIds 为因已有自导入配音而默认跳过的镜头（overwrite=true 可覆盖）");
}

// Nothing is stored: setting the voice is set_character_voice's job.
RpcValue recommend_character_voice_tool(const ToolCall& call) {
  RPC_TRY(auto character_id, require_i64_arg(call.args, "characterId"));
  RPC_TRY(auto voice, app(ai::recommend_voice_for_character(call.state, character_id)));
  return nlohmann::ordered_json{{"voiceId", voice}};
}

RpcValue list_tts_voices_tool(const ToolCall& call) { return reply_of(list_tts_voices(call.state.db)); }

RpcValue list_media_tasks_for_shot_tool(const ToolCall& call) {
  RPC_TRY(auto shot_id, require_i64_arg(call.args, "shotId"));
  RPC_TRY(auto kind, require_str_arg(call.args, "kind"));
  RPC_TRY(auto tasks, app(list_media_tasks_for_shot(call.state, shot_id, kind)));
  return list_with_absolute(tasks, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue list_chapter_media_tasks_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(auto tasks, app(list_chapter_media_tasks(call.state, chapter_id)));
  return list_with_absolute(tasks, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue list_film_tasks_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(auto films, app(list_film_tasks(call.state, chapter_id)));
  return list_with_absolute(films, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue ffmpeg_status_tool(const ToolCall& call) { return to_reply(ffmpeg_status(call.handle.data_dir())); }

}  // namespace

void register_media_tools(ToolRegistry& registry) {
  registry.add("generate_shot_image", generate_shot_image_tool);
  registry.add("generate_character_ref_image", generate_character_ref_image_tool);
  registry.add("list_shot_images", list_shot_images_tool);
  registry.add("set_current_shot_image", set_current_shot_image_tool);
  registry.add("delete_shot_image", delete_shot_image_tool);
  registry.add("import_shot_image", import_shot_image_tool);
  registry.add("import_shot_video", import_shot_video_tool);
  registry.add("import_shot_audio", import_shot_audio_tool);
  registry.add("generate_chapter_images", generate_chapter_images_tool);
  registry.add("generate_shot_video", generate_shot_video_tool);
  registry.add("generate_chapter_videos", generate_chapter_videos_tool);
  registry.add("generate_shot_audio", generate_shot_audio_tool);
  registry.add("generate_chapter_audios", generate_chapter_audios_tool);
  registry.add("generate_chapter_film", generate_chapter_film_tool);
  registry.add("recommend_character_voice", recommend_character_voice_tool);
  registry.add("list_media_tasks_for_shot", list_media_tasks_for_shot_tool);
  registry.add("list_chapter_media_tasks", list_chapter_media_tasks_tool);
  registry.add("list_film_tasks", list_film_tasks_tool);
  registry.add("ffmpeg_status", ffmpeg_status_tool);
  registry.add("list_tts_voices", list_tts_voices_tool);
}

}  // namespace quarnelle::rpc
