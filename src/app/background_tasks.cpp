#include "app/background_tasks.h"

#include "rpc/rpc_host.h"
#include "services/media/video_resume.h"

namespace quarnelle {

void start_rpc_host_hook(std::shared_ptr<AppHandle> handle, AppState& state) {
  rpc::start_rpc_host(std::move(handle), state);
}

void resume_media_tasks_hook(std::shared_ptr<AppHandle> handle, AppState& state) {
  resume_unfinished_video_tasks(state, *handle);
}

void start_background_tasks(const std::shared_ptr<AppHandle>& handle, AppState& state) {
  handle->runtime().spawn([handle, &state] { start_rpc_host_hook(handle, state); });
  handle->runtime().spawn([handle, &state] { resume_media_tasks_hook(handle, state); });
}

}  // namespace quarnelle
