#pragma once
// Taking up the video jobs an earlier run left unfinished, once at start-up:
// a "pending" video row never reached its vendor and is failed
// ("未提交成功，无法续跑", no event); a "running" one whose provider, key and
// shot are still there is polled again, in ascending id order, each to its end
// before the next (file name stamp "resume{task id}"). Rows of other kinds,
// and rows whose provider, key or shot is gone, are left as they are.
//
// Thread-safety: runs on one background task; new jobs may start meanwhile.

#include "core/app_handle.h"
#include "core/state.h"

namespace quarnelle {

void resume_unfinished_video_tasks(AppState& state, AppHandle& handle);

}  // namespace quarnelle
