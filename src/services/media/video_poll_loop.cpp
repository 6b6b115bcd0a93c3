#include "services/media/video_poll_loop.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "brenlow/media/image_checks.h"
#include "services/media/media_download.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_progress.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/not_found.h"
#include "services/media/video_cancel_keys.h"
#include "services/media/video_poll_pacing.h"
#include "shared/logging.h"
#include "shared/media_folder.h"

namespace quarnelle {
namespace {

using Ending = std::optional<Result<MediaTask>>;

constexpr std::string_view kTimeoutNotice = "生成耗时较长，任务仍在云端进行，可稍后在任务中心刷新或重试";

MediaJob media_job_of(AppState& state, const AppHandle& handle, const VideoPollJob& job) {
  return MediaJob(state, &handle.events(), job.task_id, job.shot_id, "video");
}

// Steps before a wait: the poll budget, then the cancel keys.
Ending before_wait(AppState& state, const MediaJob& media, const VideoPollJob& job, int polls_made,
                   int max_polls) {
  if (polls_made >= max_polls) {
    media.timed_out(kTimeoutNotice);
    return Result<MediaTask>(fail(AppError::custom("图生视频轮询超时（任务仍在云端，可稍后续跑/重试）")));
  }
  if (is_video_cancel_requested(state.cancel_flags, job.shot_id, job.chapter_id)) {
    media.cancelled();
    return Result<MediaTask>(fail(AppError::cancelled()));
  }
  return std::nullopt;
}

Result<MediaTask> store_clip(const MediaJob& media, const AppHandle& handle, const VideoPollJob& job,
                             const std::string& url) {
  const std::string relative = downloaded_clip_path(job);
  QN_TRY(auto bytes, download_video_bytes(url));
  QN_CHECK(write_media_file(handle.data_dir(), relative, bytes));
  QN_CHECK(media.done(relative));
  return media.stored_row();
}

// Steps after a wait: announce, ask the vendor once, act on the answer.
Ending after_wait(const MediaJob& media, const AppHandle& handle, const VideoPollJob& job) {
  media.running();
  auto polled = brenlow::poll_video_task(job.adapter, job.vendor_task_id);
  if (!polled) {
    module_logger("quarnelle_lib::services::media")->warn("图生视频轮询出错（将重试）: {}", polled.error().display());
    return std::nullopt;
  }
  if (std::holds_alternative<brenlow::VideoRunning>(*polled)) return std::nullopt;
  if (const auto* failed = std::get_if<brenlow::VideoFailed>(&*polled)) {
    const std::string reason = brenlow::explain_video_rejection(failed->reason);
    media.failed(reason);
    return Result<MediaTask>(fail(AppError::custom(fmt::format("图生视频失败: {}", reason))));
  }
  auto stored = store_clip(media, handle, job, std::get<brenlow::VideoSucceeded>(*polled).video_url);
  // A job that ends in a failure leaves its row "failed" with the text shown,
  // never "running", and says so.
  if (!stored) {
    media.failed(display_app_error(stored.error()));
    return Result<MediaTask>(fail(std::move(stored.error())));
  }
  return stored;
}

// One detached job between its cycles.
struct DetachedPoll {
  AppState& state;
  AppHandle& handle;
  VideoPollJob job;
  MediaJob media;
  VideoPollPacing pacing;
  int polls_made = 0;
};

void schedule_next_cycle(const std::shared_ptr<DetachedPoll>& poll) {
  if (before_wait(poll->state, poll->media, poll->job, poll->polls_made, poll->pacing.max_polls)) return;
  poll->handle.runtime().spawn_after(poll->pacing.interval, [poll] {
    ++poll->polls_made;
    if (after_wait(poll->media, poll->handle, poll->job)) return;
    schedule_next_cycle(poll);
  });
}

}  // namespace

std::string downloaded_clip_path(const VideoPollJob& job) {
  return fmt::format("storyboard_videos/{}/{}/shot_{}_{}.mp4", job.project_id, job.chapter_id, job.shot_id, job.stamp);
}

Result<MediaTask> run_video_poll_loop(AppState& state, const AppHandle& handle, const VideoPollJob& job) {
  const VideoPollPacing pacing = video_poll_pacing(handle);
  const MediaJob media = media_job_of(state, handle, job);
  for (int polls_made = 0;; ++polls_made) {
    if (auto ending = before_wait(state, media, job, polls_made, pacing.max_polls)) return std::move(*ending);
    // A plain timer: cancels are looked at before it, not during it. Only the
    // end of the program cuts it short, and then the row stays "running".
    if (!handle.runtime().wait_for(pacing.interval)) return fail(AppError::cancelled());
    if (auto ending = after_wait(media, handle, job)) return std::move(*ending);
  }
}

void run_detached_video_poll(AppState& state, AppHandle& handle, VideoPollJob job) {
  const VideoPollPacing pacing = video_poll_pacing(handle);
  MediaJob media = media_job_of(state, handle, job);
  auto poll = std::make_shared<DetachedPoll>(DetachedPoll{state, handle, std::move(job), std::move(media), pacing, 0});
  schedule_next_cycle(poll);
}

}  // namespace quarnelle
