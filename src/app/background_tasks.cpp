#include "app/background_tasks.h"

#include "rpc/rpc_host.h"
#include "services/media/video_resume.h"
#include "shared/logging.h"

namespace quarnelle {

void start_rpc_host_hook(std::shared_ptr<AppHandle> handle, AppState& state) {
  rpc::start_rpc_host(std::move(handle), state);
}

void resume_media_tasks_hook(std::shared_ptr<AppHandle> handle, AppState& state,
                             const std::vector<MediaTask>& leftovers) {
  resume_unfinished_video_tasks(state, *handle, leftovers);
}

void start_background_tasks(const std::shared_ptr<AppHandle>& handle, AppState& state) {
  // Read here, before set-up returns and any command can add rows of its own.
  auto leftovers = state.db.with_lock(load_unfinished_media_tasks);
  if (!leftovers)
    module_logger("quarnelle_lib::services::media")
        ->warn("断点续跑：读取未完成任务失败: {}", display_app_error(leftovers.error()));
  handle->runtime().spawn([handle, &state] { start_rpc_host_hook(handle, state); });
  if (leftovers && !leftovers->empty())
    handle->runtime().spawn([handle, &state, tasks = std::move(*leftovers)] {
      resume_media_tasks_hook(handle, state, tasks);
    });
}

}  // namespace quarnelle
