#pragma once
// Clips for a shot without the ordinary single vendor job:
//   - a still clip: the shot's picture rendered locally by ffmpeg as a
//     1080×1920 clip of 2 to 15 seconds with a slow zoom, stored as
//     storyboard_videos/{project}/{chapter}/shot_{shot}_{stamp}_still.mp4 and
//     recorded as a finished video task without a provider (no events, no
//     cancel);
//   - a long video: up to six 5-second vendor segments, each started from the
//     previous segment's last frame (or the shot's picture again for segments
//     1 and 4), joined by ffmpeg into
//     storyboard_videos/{project}/{chapter}/shot_{shot}_{stamp}.mp4. Its work
//     folder is video_long_work/{shot}_{stamp}. Cancelled by "vid:{shot}" or
//     "vid-batch:{chapter}" at each segment and poll. A target of 5 seconds or
//     less is one ordinary 5-second clip.
//
// Thread-safety: callable from any thread; ffmpeg blocks the calling thread.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/media_tasks/media_task_record.h"
#include "shared/app_error.h"

namespace quarnelle {

// The number of 5-second segments: ceil(max(target, 1) / 5), at most 6.
std::uint32_t long_video_segment_count(std::uint32_t target_secs);

// Errors: NotFound "分镜 '{}' 不存在"; InvalidInput
// "请先给该分镜出图，再生成静图视频"; the media path's refusal; InvalidInput
// "分镜出图文件不存在"; ffmpeg's installation or render error; Io. No row is
// written before the render succeeded.
Result<MediaTask> generate_shot_still_video(AppState& state, AppHandle& handle, std::int64_t shot_id, double duration);

// Errors before the row as for a single clip; afterwards the row ends
// "failed" (event "failed"), "cancelled" (Cancelled) or "done" (event "done").
// A run stopped by the program's shut-down answers Cancelled and leaves the row
// "pending" without an event (the next start fails it).
Result<MediaTask> generate_shot_video_long(AppState& state, AppHandle& handle, std::int64_t shot_id,
                                           std::uint32_t target_secs);

}  // namespace quarnelle
