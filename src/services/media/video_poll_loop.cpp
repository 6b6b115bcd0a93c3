#include "services/media/video_poll_loop.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "brenlow/media/image_checks.h"
#include "services/media/media_download.h"
#include "services/media/media_progress.h"
#include "services/media/media_tasks.h"
#include "services/media/not_found.h"
#include "services/media/video_cancel_keys.h"
#include "services/media/video_poll_pacing.h"
#include "shared/logging.h"
#include "shared/media_folder.h"

namespace quarnelle {
namespace {

using Ending = std::optional<Result<MediaTask>>;

constexpr std::string_view kTimeoutNotice = "生成耗时较长，任务仍在云端进行，可稍后在任务中心刷新或重试";

void emit(const AppHandle& handle, const VideoPollJob& job, std::string_view phase, std::string result_path = {},
          std::string error = {}) {
  emit_media_progress(handle, MediaProgress{job.task_id, job.shot_id, "video", std::string(phase),
                                            std::move(result_path), std::move(error)});
}

// Steps before a wait: the poll budget, then the cancel keys.
Ending before_wait(AppState& state, const AppHandle& handle, const VideoPollJob& job, int polls_made, int max_polls) {
  if (polls_made >= max_polls) {
    emit(handle, job, "timeout", {}, std::string(kTimeoutNotice));
    return Result<MediaTask>(fail(AppError::custom("图生视频轮询超时（任务仍在云端，可稍后续跑/重试）")));
  }
  if (is_video_cancel_requested(state.cancel_flags, job.shot_id, job.chapter_id)) {
    (void)cancel_media_task(state, job.task_id);
    emit(handle, job, "cancelled", {}, "已取消");
    return Result<MediaTask>(fail(AppError::cancelled()));
  }
  return std::nullopt;
}

Result<MediaTask> store_clip(AppState& state, const AppHandle& handle, const VideoPollJob& job,
                             const std::string& url) {
  const std::string relative = downloaded_clip_path(job);
  QN_TRY(auto bytes, download_video_bytes(url));
  QN_CHECK(write_media_file(handle.data_dir(), relative, bytes));
  QN_TRY(auto changed, complete_media_task(state, job.task_id, relative));
  (void)changed;
  emit(handle, job, "done", relative);
  QN_TRY(auto task, state.db.with_lock(load_media_task, job.task_id));
  if (!task) return fail(AppError::not_found(task_not_found_text(job.task_id)));
  return std::move(*task);
}

// A job that ends in a failure leaves its row "failed" with the text shown,
// never "running", and says so.
Result<MediaTask> failed_job(AppState& state, const AppHandle& handle, const VideoPollJob& job, AppError error) {
  const std::string shown = display_app_error(error);
  (void)fail_media_task(state, job.task_id, shown);
  emit(handle, job, "failed", {}, shown);
  return fail(std::move(error));
}

// Steps after a wait: announce, ask the vendor once, act on the answer.
Ending after_wait(AppState& state, const AppHandle& handle, const VideoPollJob& job) {
  emit(handle, job, "running");
  auto polled = brenlow::poll_video_task(job.adapter, job.vendor_task_id);
  if (!polled) {
    module_logger("quarnelle_lib::services::media")->warn("图生视频轮询出错（将重试）: {}", polled.error().display());
    return std::nullopt;
  }
  if (std::holds_alternative<brenlow::VideoRunning>(*polled)) return std::nullopt;
  if (const auto* failed = std::get_if<brenlow::VideoFailed>(&*polled)) {
    const std::string reason = brenlow::explain_video_rejection(failed->reason);
    (void)fail_media_task(state, job.task_id, reason);
    emit(handle, job, "failed", {}, reason);
    return Result<MediaTask>(fail(AppError::custom(fmt::format("图生视频失败: {}", reason))));
  }
  auto stored = store_clip(state, handle, job, std::get<brenlow::VideoSucceeded>(*polled).video_url);
  if (!stored) return failed_job(state, handle, job, std::move(stored.error()));
  return stored;
}

// One detached job between its cycles.
struct DetachedPoll {
  AppState& state;
  AppHandle& handle;
  VideoPollJob job;
  VideoPollPacing pacing;
  int polls_made = 0;
};

void schedule_next_cycle(const std::shared_ptr<DetachedPoll>& poll) {
  if (before_wait(poll->state, poll->handle, poll->job, poll->polls_made, poll->pacing.max_polls)) return;
  poll->handle.runtime().spawn_after(poll->pacing.interval, [poll] {
    ++poll->polls_made;
    if (after_wait(poll->state, poll->handle, poll->job)) return;
    schedule_next_cycle(poll);
  });
}

}  // namespace

std::string downloaded_clip_path(const VideoPollJob& job) {
  return fmt::format("storyboard_videos/{}/{}/shot_{}_{}.mp4", job.project_id, job.chapter_id, job.shot_id, job.stamp);
}

Result<MediaTask> run_video_poll_loop(AppState& state, const AppHandle& handle, const VideoPollJob& job) {
  const VideoPollPacing pacing = video_poll_pacing(handle);
  for (int polls_made = 0;; ++polls_made) {
    if (auto ending = before_wait(state, handle, job, polls_made, pacing.max_polls)) return std::move(*ending);
    // A plain timer: cancels are looked at before it, not during it. Only the
    // end of the program cuts it short, and then the row stays "running".
    if (!handle.runtime().wait_for(pacing.interval)) return fail(AppError::cancelled());
    if (auto ending = after_wait(state, handle, job)) return std::move(*ending);
  }
}

void run_detached_video_poll(AppState& state, AppHandle& handle, VideoPollJob job) {
  const VideoPollPacing pacing = video_poll_pacing(handle);
  auto poll = std::make_shared<DetachedPoll>(DetachedPoll{state, handle, std::move(job), pacing, 0});
  schedule_next_cycle(poll);
}

}  // namespace quarnelle
