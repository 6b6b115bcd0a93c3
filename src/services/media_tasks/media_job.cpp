#include "services/media_tasks/media_job.h"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/media_tasks/media_progress.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/not_found.h"

namespace quarnelle {
namespace {

// The one place a row update's failure is dropped. Only the steps that end a
// job come here: the job already has its answer (its own error, a cancel, a
// result recorded elsewhere) and a failing update must not replace it; the
// event still goes out so the page stops waiting, and the row keeps its last
// status.
void ignore_row_failure(const Result<bool>& updated) { (void)updated; }

}  // namespace

MediaJob::MediaJob(AppState& state, EventSink* events, std::int64_t task_id, std::int64_t shot_id, std::string kind)
    : state_(&state), events_(events), task_id_(task_id), shot_id_(shot_id), kind_(std::move(kind)) {}

Result<MediaJob> MediaJob::open(AppState& state, EventSink* events, std::int64_t shot_id, std::string kind,
                                std::optional<std::int64_t> provider_id) {
  QN_TRY(std::int64_t task_id, insert_media_task(state, shot_id, kind, provider_id));
  return MediaJob(state, events, task_id, shot_id, std::move(kind));
}

MediaJob MediaJob::without_events() const { return MediaJob(*state_, nullptr, task_id_, shot_id_, kind_); }

void MediaJob::emit(std::string_view phase, std::string_view result_path, std::string_view error) const {
  if (!events_) return;
  const MediaProgress progress{task_id_, shot_id_, kind_, std::string(phase), std::string(result_path),
                               std::string(error)};
  events_->emit(kMediaProgressEvent, nlohmann::ordered_json(progress));
}

void MediaJob::submitted() const { emit("submit"); }

Status MediaJob::accepted(std::string_view vendor_task_id) const {
  QN_CHECK(set_media_task_running(*state_, task_id_, vendor_task_id));
  return {};
}

void MediaJob::running(std::string_view note) const { emit("running", {}, note); }

Status MediaJob::done(std::string_view result_path) const {
  QN_CHECK(complete_media_task(*state_, task_id_, result_path));
  emit("done", result_path);
  return {};
}

void MediaJob::done_best_effort(std::string_view result_path) const {
  ignore_row_failure(complete_media_task(*state_, task_id_, result_path));
  emit("done", result_path);
}

void MediaJob::failed(std::string_view error) const {
  ignore_row_failure(fail_media_task(*state_, task_id_, error));
  emit("failed", {}, error);
}

void MediaJob::cancelled() const {
  ignore_row_failure(cancel_media_task(*state_, task_id_));
  emit("cancelled", {}, "已取消");
}

void MediaJob::timed_out(std::string_view notice) const { emit("timeout", {}, notice); }

Result<MediaTask> MediaJob::stored_row(MissingRowText missing) const {
  QN_TRY(auto task, state_->db.with_lock(load_media_task, task_id_));
  if (task) return std::move(*task);
  if (missing == MissingRowText::Plain) return fail(AppError::not_found("任务不存在"));
  return fail(AppError::not_found(task_not_found_text(task_id_)));
}

}  // namespace quarnelle
