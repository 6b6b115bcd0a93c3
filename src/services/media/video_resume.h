#pragma once
// Taking up the video jobs an earlier run left unfinished, once at start-up:
// a "pending" video row never reached its vendor and is failed
// ("未提交成功，无法续跑", no event); a "running" one whose provider, key and
// shot are still there is polled again, in ascending id order, each to its end
// before the next (file name stamp "resume{task id}"). A "running" row whose
// provider, key or shot is gone can never be polled again and is failed with
// kVideoNotResumableText (no event). Rows of other kinds are left to the
// start-up repair (services/media_tasks/unfinished_media_tasks.h).
//
// The rows are read once, before any command can run, and only those rows are
// taken up: a job started in this run has a "pending" row too until its vendor
// answers, and must not be failed as a leftover.
//
// Thread-safety: the list is read on the set-up thread; the resumption runs
// on one background task while new jobs may start.

#include <vector>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/media_tasks/media_task_record.h"

namespace quarnelle {

inline constexpr const char* kVideoNotResumableText =
    "程序退出时这段视频还在云端生成，但它的服务商、密钥或分镜已不在，无法续跑，请重新生成";

// The "pending" and "running" rows of every kind, in ascending id order.
Result<std::vector<MediaTask>> load_unfinished_media_tasks(database::Connection& connection);

void resume_unfinished_video_tasks(AppState& state, AppHandle& handle, const std::vector<MediaTask>& leftovers);

}  // namespace quarnelle
