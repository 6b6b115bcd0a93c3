#include "services/media/video_resume.h"

#include <fmt/format.h>

#include "database/statement.h"
#include "services/media/video_poll_loop.h"
#include "services/media/video_provider.h"
#include "services/media_tasks/media_job.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_queries.h"
#include "services/storyboard/shot_queries.h"

namespace quarnelle {
namespace {

// The loop for one row, or none when the row is left as it is.
std::optional<VideoPollJob> resumable_job(AppState& state, const MediaTask& task) {
  if (!task.provider_id) return std::nullopt;
  auto provider = state.db.with_lock(load_api_provider, *task.provider_id);
  if (!provider || !*provider) return std::nullopt;
  auto key = decrypt_provider_api_key(state.db, state.cipher, *task.provider_id);
  if (!key || !*key) return std::nullopt;
  auto shot = state.db.with_lock(load_storyboard_shot, task.shot_id);
  if (!shot || !*shot) return std::nullopt;
  return VideoPollJob{task.id,
                      (*shot)->id,
                      (*shot)->project_id,
                      (*shot)->chapter_id,
                      fmt::format("resume{}", task.id),
                      video_adapter_for(**provider, **key),
                      *task.external_task_id};
}

}  // namespace

Result<std::vector<MediaTask>> load_unfinished_media_tasks(database::Connection& connection) {
  QN_TRY(auto statement,
         connection.prepare(fmt::format(
             "SELECT {} FROM media_task WHERE status IN ('pending','running') ORDER BY id ASC", kMediaTaskColumns)));
  return database::collect_rows(statement, map_media_task_row);
}

void resume_unfinished_video_tasks(AppState& state, AppHandle& handle, const std::vector<MediaTask>& leftovers) {
  // Rows no job can take up are failed first, so they do not wait behind
  // the polls of those that can (each may poll for many minutes).
  std::vector<VideoPollJob> jobs;
  for (const MediaTask& task : leftovers) {
    if (task.kind != "video") continue;
    if (!task.external_task_id) {
      // No event (see the header): the job never reached its vendor.
      MediaJob(state, nullptr, task.id, task.shot_id, task.kind).failed("未提交成功，无法续跑");
    } else if (auto job = resumable_job(state, task)) {
      jobs.push_back(std::move(*job));
    } else {
      MediaJob(state, nullptr, task.id, task.shot_id, task.kind).failed(kVideoNotResumableText);
    }
  }
  for (const VideoPollJob& job : jobs) {
    if (handle.runtime().stopping()) return;
    (void)run_video_poll_loop(state, handle, job);
  }
}

}  // namespace quarnelle
