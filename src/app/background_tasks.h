#pragma once
// The background tasks that set-up starts on the runtime, each with its own
// application handle, never awaited. Their failures are logged inside them and
// never stop the application.

#include <memory>
#include <vector>

#include "core/app_handle.h"
#include "services/media_tasks/media_task_record.h"

namespace quarnelle {

struct AppState;

// Starts the loopback RPC host for quarnelle-mcp (rpc/rpc_host.h); it serves
// until the handle's runtime stops.
void start_rpc_host_hook(std::shared_ptr<AppHandle> handle, AppState& state);

// Takes up the video tasks an earlier run left unfinished
// (services/media/video_resume.h).
void resume_media_tasks_hook(std::shared_ptr<AppHandle> handle, AppState& state,
                             const std::vector<MediaTask>& leftovers);

// Reads the unfinished media rows on the calling thread, then spawns both, in
// this order, on the handle's runtime.
void start_background_tasks(const std::shared_ptr<AppHandle>& handle, AppState& state);

}  // namespace quarnelle
