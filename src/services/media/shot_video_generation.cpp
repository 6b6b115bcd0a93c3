#include "services/media/shot_video_generation.h"

#include <map>

#include <fmt/format.h>

#include "brenlow/media/image_checks.h"
#include "services/providers/image_provider.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/media_progress.h"
#include "services/media_tasks/not_found.h"
#include "services/media/shot_image_data_url.h"
#include "services/media/shot_video_prompt.h"
#include "services/media/video_cancel_keys.h"
#include "services/media/video_poll_loop.h"
#include "services/media/video_provider.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/logging.h"
#include "shared/record_json.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

auto media_log() { return module_logger("quarnelle_lib::services::media"); }

bool has_picture(const StoryboardShot& shot) { return shot.image_path && !is_blank(*shot.image_path); }

// The last frame when the vendor takes one and it can be read; otherwise empty.
std::string last_frame_for(AppState& state, const AppHandle& handle, const ApiProvider& provider, std::int64_t shot_id,
                           std::int64_t last_frame_shot_id) {
  if (!brenlow::video_supports_last_frame(provider.endpoint, provider.extra)) {
    media_log()->info("当前视频供应商不支持首尾帧，忽略尾帧镜 {}（分镜 {}）", last_frame_shot_id, shot_id);
    return {};
  }
  auto frame = shot_image_data_url(state, handle.data_dir(), last_frame_shot_id);
  if (!frame) {
    media_log()->warn("分镜 {} 取尾帧（镜 {}）失败，退回纯首帧: {}", shot_id, last_frame_shot_id,
                      display_app_error(frame.error()));
    return {};
  }
  media_log()->info("分镜 {} 启用首尾帧衔接（尾帧取自镜 {}）", shot_id, last_frame_shot_id);
  return std::move(*frame);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ChapterMediaOutcome& outcome) { write_record_json(out, outcome); }

Result<MediaTask> generate_shot_video(AppState& state, AppHandle& handle, const ShotVideoJob& job) {
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, job.shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(job.shot_id)));
  return generate_loaded_shot_video(state, handle, *shot, job);
}

Result<MediaTask> generate_loaded_shot_video(AppState& state, AppHandle& handle, const StoryboardShot& shot,
                                             const ShotVideoJob& job) {
  if (!has_picture(shot)) return fail(AppError::invalid_input("请先给该分镜出图，再生成视频（图作首帧）"));
  QN_TRY(auto choice, choose_video_provider(state));
  QN_TRY(auto first_frame, loaded_shot_image_data_url(handle.data_dir(), shot));
  QN_TRY(const MediaJob media, MediaJob::open(state, &handle.events(), job.shot_id, "video", choice.provider_id));

  brenlow::VideoRequest request = brenlow::default_video_request();
  if (auto prompt = job.prompt_override ? non_empty_trimmed(*job.prompt_override) : std::nullopt) {
    request.prompt = *prompt;
  } else {
    request.prompt = build_video_prompt(shot);
  }
  request.duration_secs = job.duration_override
                              ? snap_clip_duration(*job.duration_override)
                              : shot_video_duration(shot.shot_type, estimate_speech_secs(shot.dialogue, shot.narration));
  if (job.last_frame_shot_id)
    request.last_frame = last_frame_for(state, handle, choice.provider, job.shot_id, *job.last_frame_shot_id);
  request.first_frame = std::move(first_frame);
  brenlow::MediaVendorAdapter adapter = video_adapter_for(choice.provider, choice.api_key);

  media.submitted();
  auto submitted = brenlow::submit_video_task(adapter, request);
  if (!submitted) {
    media.failed(brenlow::explain_video_rejection(submitted.error().display()));
    return fail(map_media_error(submitted.error()));
  }
  if (auto running = media.accepted(*submitted); !running) {
    media.failed(display_app_error(running.error()));
    return fail(std::move(running.error()));
  }

  VideoPollJob poll{media.task_id(), job.shot_id, shot.project_id, shot.chapter_id, job.stamp, std::move(adapter),
                    std::move(*submitted)};
  if (!job.detached) return run_video_poll_loop(state, handle, poll);
  media.running();
  run_detached_video_poll(state, handle, std::move(poll));
  return media.stored_row();
}

Result<ChapterMediaOutcome> generate_chapter_videos(AppState& state, AppHandle& handle, std::int64_t chapter_id,
                                                    bool link_next, bool overwrite, const std::string& stamp) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::vector<const StoryboardShot*> candidates;
  for (const auto& shot : shots)
    if (shot.status == "done" && has_picture(shot)) candidates.push_back(&shot);
  if (candidates.empty()) return fail(AppError::invalid_input("本章没有已出图的分镜，无法生成视频（请先出图）"));

  ChapterMediaOutcome outcome;
  std::vector<const StoryboardShot*> to_run;
  for (const StoryboardShot* shot : candidates) {
    bool external = false;
    if (!overwrite) {
      QN_TRY(auto imported, latest_done_media_is_external(state, shot->id, "video"));
      external = imported;
    }
    if (external) {
      outcome.skipped_shot_ids.push_back(shot->id);
    } else {
      to_run.push_back(shot);
    }
  }

  // Every shot would fail without a vendor: say so before the batch starts.
  if (!to_run.empty()) QN_CHECK(choose_video_provider(state));

  std::map<std::int64_t, std::int64_t> next_shot;
  if (link_next)
    for (std::size_t i = 0; i + 1 < shots.size(); ++i)
      if (has_picture(shots[i + 1])) next_shot[shots[i].id] = shots[i + 1].id;

  const std::string batch_key = chapter_videos_cancel_key(chapter_id);
  for (const StoryboardShot* shot : to_run) {
    if (is_cancel_flag_set(state.cancel_flags, batch_key)) break;
    if (auto tasks = list_media_tasks_for_shot(state, shot->id, "video");
        tasks && !tasks->empty() && (tasks->front().status == "pending" || tasks->front().status == "running")) {
      media_log()->info("分镜 {} 已有进行中视频任务，批量跳过", shot->id);
      continue;
    }
    ShotVideoJob job;
    job.shot_id = shot->id;
    if (auto found = next_shot.find(shot->id); found != next_shot.end()) job.last_frame_shot_id = found->second;
    job.detached = false;
    job.stamp = fmt::format("{}_{}", stamp, shot->id);
    if (auto made = generate_shot_video(state, handle, job); !made)
      media_log()->warn("分镜 {} 图生视频失败（继续后续）: {}", shot->id, display_app_error(made.error()));
  }
  return outcome;
}

Result<MediaTask> generate_shot_video_command(AppState& state, AppHandle& handle, std::int64_t shot_id,
                                              std::optional<std::string> prompt_override,
                                              std::optional<std::uint32_t> duration_override,
                                              std::optional<std::int64_t> last_frame_shot_id) {
  state.cancel_flags.register_cancel_flag(shot_video_cancel_key(shot_id));
  ShotVideoJob job;
  job.shot_id = shot_id;
  job.prompt_override = std::move(prompt_override);
  job.duration_override = duration_override;
  job.last_frame_shot_id = last_frame_shot_id;
  job.detached = true;
  job.stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  return generate_shot_video(state, handle, job);
}

Result<ChapterMediaOutcome> generate_chapter_videos_command(AppState& state, AppHandle& handle, std::int64_t chapter_id,
                                                            std::optional<bool> link_next,
                                                            std::optional<bool> overwrite) {
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  const std::string key = chapter_videos_cancel_key(chapter_id);
  state.cancel_flags.register_cancel_flag(key);
  auto outcome =
      generate_chapter_videos(state, handle, chapter_id, link_next.value_or(false), overwrite.value_or(false), stamp);
  state.cancel_flags.register_cancel_flag(key);
  return outcome;
}

}  // namespace quarnelle
