#pragma once
// Taking up the video jobs an earlier run left unfinished, once at start-up:
// a "pending" video row never reached its vendor and is failed
// ("未提交成功，无法续跑", no event); a "running" one whose provider, key and
// shot are still there is polled again, in ascending id order, each to its end
// before the next (file name stamp "resume{task id}"). Rows of other kinds,
// and rows whose provider, key or shot is gone, are left as they are.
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

// The "pending" and "running" rows of every kind, in ascending id order.
Result<std::vector<MediaTask>> load_unfinished_media_tasks(database::Connection& connection);

void resume_unfinished_video_tasks(AppState& state, AppHandle& handle, const std::vector<MediaTask>& leftovers);

}  // namespace quarnelle
