#pragma once
// Waiting for a submitted image-to-video job: every 5 seconds (at most 180
// times) the vendor is asked once; a cancel of the shot ("vid:{shot}") or of
// its chapter ("vid-batch:{chapter}") is looked at before each wait; the
// finished clip is downloaded to
// storyboard_videos/{project}/{chapter}/shot_{shot}_{stamp}.mp4 and the task
// marked "done". Events "media://task-progress": "running" before every poll,
// then "done", "failed", "cancelled" or "timeout".
//
// Endings: done (the task); the vendor's failure (task "failed" with the
// explained reason; Custom "图生视频失败: {}"); cancelled (task "cancelled";
// Cancelled); 180 polls (task left "running" for the next start; event
// "timeout"; Custom "图生视频轮询超时（任务仍在云端，可稍后续跑/重试）"); a folder,
// download, write or update failure (task "failed" with the error's text,
// event "failed"; that error: a job that has ended never leaves its row
// "running"). Poll failures are logged and count as polls.
//
// Thread-safety: callable from any thread; no lock is held while waiting or
// downloading.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "brenlow/media/video/video_vendor.h"
#include "core/app_handle.h"
#include "core/state.h"
#include "services/media_tasks/media_task_record.h"
#include "shared/app_error.h"

namespace quarnelle {

struct VideoPollJob {
  std::int64_t task_id = 0;
  std::int64_t shot_id = 0;
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::string stamp;  // goes into the clip's file name
  brenlow::MediaVendorAdapter adapter;
  std::string vendor_task_id;
};

// "storyboard_videos/{project}/{chapter}/shot_{shot}_{stamp}.mp4".
std::string downloaded_clip_path(const VideoPollJob& job);

// In place: blocks the calling thread through the waits.
Result<MediaTask> run_video_poll_loop(AppState& state, const AppHandle& handle, const VideoPollJob& job);

// In the background: each wait is a timer of the runtime, so a polling job
// holds no thread between its polls. The outcome is only in the row and the
// events.
// The runtime of `handle` (which outlives its pending timers) carries the job.
void run_detached_video_poll(AppState& state, AppHandle& handle, VideoPollJob job);

}  // namespace quarnelle
