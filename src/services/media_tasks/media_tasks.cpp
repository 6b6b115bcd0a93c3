#include "services/media_tasks/media_tasks.h"

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "database/query_by_id.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

Result<bool> changed_any(Result<std::uint64_t> changed) {
  QN_TRY(std::uint64_t rows, std::move(changed));
  return rows > 0;
}

// The first "done" row of the shot's rows of that kind, newest first.
Result<std::optional<MediaTask>> newest_done_task(AppState& state, std::int64_t shot_id, std::string_view kind) {
  QN_TRY(auto tasks, list_media_tasks_for_shot(state, shot_id, kind));
  for (auto& task : tasks) {
    if (task.status == "done") return std::optional<MediaTask>(std::move(task));
  }
  return std::optional<MediaTask>();
}

bool has_result_file(const MediaTask& task) { return task.result_path && !is_blank(*task.result_path); }

}  // namespace

Result<std::int64_t> insert_media_task(AppState& state, std::int64_t shot_id, std::string_view kind,
                                       std::optional<std::int64_t> provider_id) {
  return insert_locked(state.db,
                       "INSERT INTO media_task (shot_id, kind, provider_id, status) VALUES (?1, ?2, ?3, 'pending')",
                       shot_id, kind, provider_id);
}

Result<bool> set_media_task_running(AppState& state, std::int64_t task_id, std::string_view external_task_id) {
  return changed_any(execute_locked(state.db,
                                    "UPDATE media_task SET external_task_id = ?2, status = 'running', "
                                    "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                                    task_id, external_task_id));
}

Result<bool> complete_media_task(AppState& state, std::int64_t task_id, std::string_view result_path) {
  return changed_any(execute_locked(state.db,
                                    "UPDATE media_task SET status = 'done', result_path = ?2, error = NULL, "
                                    "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                                    task_id, result_path));
}

Result<bool> fail_media_task(AppState& state, std::int64_t task_id, std::string_view error) {
  return changed_any(execute_locked(state.db,
                                    "UPDATE media_task SET status = 'failed', error = ?2, "
                                    "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                                    task_id, error));
}

Result<bool> cancel_media_task(AppState& state, std::int64_t task_id) {
  return changed_any(execute_locked(state.db,
                                    "UPDATE media_task SET status = 'cancelled', error = '已取消', "
                                    "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                                    task_id));
}

Result<std::optional<MediaTask>> load_media_task(database::Connection& connection, std::int64_t task_id) {
  return database::load_row_by_id(connection, kMediaTaskColumns, "FROM media_task WHERE id = ?1", task_id,
                                  map_media_task_row);
}

Result<std::vector<MediaTask>> list_media_tasks_for_shot(AppState& state, std::int64_t shot_id,
                                                         std::string_view kind) {
  return state.db.with_lock([&](database::Connection& c) -> Result<std::vector<MediaTask>> {
    QN_TRY(auto statement, c.prepare(fmt::format(
                               "SELECT {} FROM media_task WHERE shot_id = ?1 AND kind = ?2 ORDER BY id DESC",
                               kMediaTaskColumns)));
    QN_CHECK(statement.bind_all(shot_id, kind));
    return database::collect_rows(statement, map_media_task_row);
  });
}

Result<std::vector<MediaTask>> list_chapter_media_tasks(AppState& state, std::int64_t chapter_id) {
  return state.db.with_lock([&](database::Connection& c) {
    return database::load_rows_by_id(c,
                                     "mt.id, mt.shot_id, mt.kind, mt.provider_id, mt.external_task_id, mt.status, "
                                     "mt.result_path, mt.error, mt.created_at, mt.updated_at",
                                     "FROM media_task mt JOIN storyboard_shot s ON mt.shot_id = s.id "
                                     "WHERE s.chapter_id = ?1 AND s.deleted_at IS NULL ORDER BY mt.id DESC",
                                     chapter_id, map_media_task_row);
  });
}

Result<bool> latest_done_media_is_external(AppState& state, std::int64_t shot_id, std::string_view kind) {
  QN_TRY(auto task, newest_done_task(state, shot_id, kind));
  return task && !task->provider_id && has_result_file(*task);
}

Result<bool> has_finished_media(AppState& state, std::int64_t shot_id, std::string_view kind) {
  QN_TRY(auto task, newest_done_task(state, shot_id, kind));
  return task && has_result_file(*task);
}

}  // namespace quarnelle
