// Media commands: clips for shots (one, or a chapter at a time; cancelling
// either), the user's own clips, exporting a stored media file, the task
// lists, and speech for shots with its preview and cancel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/ai/voice_pick.h"
#include "services/media/audio_import.h"
#include "services/media/audio_probe.h"
#include "services/media/clip_import.h"
#include "services/media/shot_video_generation.h"
#include "services/media/shot_video_preview.h"
#include "services/media/still_and_long_clips.h"
#include "services/media/video_cancel_keys.h"
#include "services/media/voice_catalogue.h"
#include "services/media_tasks/media_tasks.h"
#include "services/tts/speech_tasks.h"
#include "services/tts/voice_recommendation.h"

namespace quarnelle {
namespace {

Result<std::vector<MediaTask>> list_shot_tasks(AppState& state, std::int64_t shot_id, std::string kind) {
  return list_media_tasks_for_shot(state, shot_id, kind);
}

}  // namespace

void register_media_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using Text = std::string;
  using param::arg;
  using param::cancel_registry;
  using param::data_dir;
  using param::handle;
  using param::state;
  // The voice catalogue and the AI voice picks sit among the AI commands of
  // the table; they serve the speech of this group.
  registry.add("list_tts_voices", bind_command(list_tts_voices, param::db));
  registry.add(
      "recommend_character_voice",
      bind_command([](AppState& s, Id character_id) { return ai::recommend_voice_for_character(s, character_id); },
                   state, arg<Id>("characterId")));
  registry.add("ai_recommend_voice_for_draft",
               bind_command(ai_recommend_voice_for_draft, state, arg<ai::VoiceDraftRequest>("request")));
  // The preview sits in the table just before the media commands.
  registry.add("preview_shot_video", bind_command(preview_shot_video, state, arg<Id>("shotId")));
  registry.add("generate_shot_video", bind_command(generate_shot_video_command, state, handle, arg<Id>("shotId"),
                                                   arg<std::optional<Text>>("promptOverride"),
                                                   arg<std::optional<std::uint32_t>>("durationOverride"),
                                                   arg<std::optional<Id>>("lastFrameShotId")));
  registry.add("generate_chapter_videos",
               bind_command(generate_chapter_videos_command, state, handle, arg<Id>("chapterId"),
                            arg<std::optional<bool>>("linkNext"), arg<std::optional<bool>>("overwrite")));
  registry.add("generate_shot_video_long", bind_command(generate_shot_video_long, state, handle, arg<Id>("shotId"),
                                                        arg<std::uint32_t>("targetSecs")));
  registry.add("generate_shot_still_video",
               bind_command(generate_shot_still_video, state, handle, arg<Id>("shotId"), arg<double>("duration")));
  registry.add("cancel_shot_video", bind_command(cancel_shot_video, cancel_registry, arg<Id>("shotId")));
  registry.add("cancel_chapter_videos", bind_command(cancel_chapter_videos, cancel_registry, arg<Id>("chapterId")));
  registry.add("import_shot_video", bind_command(import_shot_video_command, state, data_dir, param::clock,
                                                 arg<Id>("shotId"), arg<Text>("srcPath")));
  registry.add("import_chapter_videos", bind_command(import_chapter_videos, state, data_dir, param::clock,
                                                     arg<Id>("chapterId"), arg<std::vector<Text>>("srcPaths")));
  registry.add("export_media_file", bind_command(export_media_file, data_dir, arg<Text>("relPath"), arg<Text>("dest")));
  registry.add("list_media_tasks_for_shot", bind_command(list_shot_tasks, state, arg<Id>("shotId"), arg<Text>("kind")));
  registry.add("list_chapter_media_tasks", bind_command(list_chapter_media_tasks, state, arg<Id>("chapterId")));
  registry.add("generate_chapter_audios",
               bind_command(generate_chapter_audios_command, state, handle, arg<Id>("chapterId"),
                            arg<bool>("allowUnconfigured"), arg<std::optional<bool>>("overwrite")));
  registry.add("generate_shot_audio", bind_command(generate_shot_audio_command, state, handle, arg<Id>("shotId")));
  registry.add("preview_tts_voice",
               bind_command(preview_tts_voice, state, arg<Text>("voice"), arg<std::optional<Text>>("voiceStyle")));
  registry.add("import_shot_audio", bind_command(import_shot_audio_command, state, data_dir, param::clock,
                                                 arg<Id>("shotId"), arg<Text>("srcPath")));
  registry.add("import_chapter_audios", bind_command(import_chapter_audios, state, data_dir, param::clock,
                                                     arg<Id>("chapterId"), arg<std::vector<Text>>("srcPaths")));
  registry.add("probe_audio_files", bind_command(probe_audio_files, arg<std::vector<Text>>("paths")));
  registry.add("cancel_chapter_audios", bind_command(cancel_chapter_audios, cancel_registry, arg<Id>("chapterId")));
}

}  // namespace quarnelle
