#pragma once
// Turning a shot's picture into a clip: the picture is the first frame, the
// motion prompt and the length come from the shot (shot_video_prompt.h), the
// active "video" provider's vendor gets the job, and the poll loop
// (video_poll_loop.h) waits for it. A chapter batch runs its shots one after
// another, each to its end, and stops between shots at "vid-batch:{chapter}".
//
// Thread-safety: callable from any thread; several jobs (also of one shot) may
// run at once, each with its own media_task row.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/media_tasks/media_task_record.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ShotVideoJob {
  std::int64_t shot_id = 0;
  std::optional<std::string> prompt_override;     // used trimmed when not blank
  std::optional<std::uint32_t> duration_override;  // snapped to an allowed length
  std::optional<std::int64_t> last_frame_shot_id;
  // True: answer once the vendor accepted the job and poll on runtime timers.
  bool detached = true;
  std::string stamp;  // goes into the clip's file name
};

// Checks, in this order, before anything is written: NotFound
// "分镜 '{}' 不存在"; InvalidInput "请先给该分镜出图，再生成视频（图作首帧）";
// ProviderNotConfigured ("video") "尚未配置视频供应商，请在 设置 → 视频 添加并启用";
// NotFound "视频供应商不存在"; ProviderNotConfigured "视频供应商未配置端点，请在
// 设置 → 视频 补全"; the key's decryption error; ProviderNotConfigured
// "视频供应商尚未配置 API Key，请在 设置 → 视频 填写"; the first frame's read
// error. Then the row ("pending"), event "submit", the submission (refused:
// row "failed" with the explained text, event "failed", the mapped error),
// "running" with the vendor's id. Detached: event "running", the background
// poll, and the row as it is now; waiting: the poll loop's outcome.
Result<MediaTask> generate_shot_video(AppState& state, AppHandle& handle,
                                      const ShotVideoJob& job);
// The same for a shot its caller has just loaded (`job.shot_id` is its id):
// everything from the picture check on.
Result<MediaTask> generate_loaded_shot_video(AppState& state, AppHandle& handle, const StoryboardShot& shot,
                                             const ShotVideoJob& job);

struct ChapterMediaOutcome {
  std::vector<std::int64_t> skipped_shot_ids;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterMediaOutcome, field("skipped_shot_ids", &R::skipped_shot_ids));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ChapterMediaOutcome& outcome);

// The chapter's finished shots with a picture, in order; without `overwrite`
// a shot whose newest finished clip was imported or made locally is skipped
// (and reported); a shot whose newest video row is still pending or running
// is passed over silently; with `link_next` a shot whose next shot has a
// picture gets it as the last frame. Each shot is waited for; a failing shot
// is logged and the batch goes on. InvalidInput
// "本章没有已出图的分镜，无法生成视频（请先出图）" when nothing qualifies; when a
// shot is to run, the video provider's errors (choose_video_provider) before
// the first job.
Result<ChapterMediaOutcome> generate_chapter_videos(AppState& state, AppHandle& handle,
                                                    std::int64_t chapter_id, bool link_next, bool overwrite,
                                                    const std::string& stamp);

// The commands: a fresh flag under the shot's (or the batch's) key, the local
// time stamp; the batch registers its key again when it ends, so a late
// cancel does not stay set.
Result<MediaTask> generate_shot_video_command(AppState& state, AppHandle& handle,
                                              std::int64_t shot_id, std::optional<std::string> prompt_override,
                                              std::optional<std::uint32_t> duration_override,
                                              std::optional<std::int64_t> last_frame_shot_id);
Result<ChapterMediaOutcome> generate_chapter_videos_command(AppState& state, AppHandle& handle,
                                                            std::int64_t chapter_id, std::optional<bool> link_next,
                                                            std::optional<bool> overwrite);

}  // namespace quarnelle
