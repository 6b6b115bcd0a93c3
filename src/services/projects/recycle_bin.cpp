/*
 * Handles works after they are binned, and their music volume. Listing and restoring go by a set
 * `deleted_at`, the reverse of the test for live works, whereas erasing ignores the mark and
 * removes the work's rows from twelve tables in one transaction.
 */
#include "services/projects/recycle_bin.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "database/live_column.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/projects/not_found.h"

namespace quarnelle {
namespace {

// Children first, the work last; every statement takes the work id as ?1.
constexpr std::array<std::string_view, 12> kHardDeleteStatements = {
    "DELETE FROM media_task WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE project_id = ?1)",
    "DELETE FROM shot_image WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE project_id = ?1)",
    "DELETE FROM chapter_version WHERE chapter_id IN (SELECT id FROM chapter WHERE project_id = ?1)",
    "DELETE FROM storyboard_shot WHERE project_id = ?1",
    "DELETE FROM film_task WHERE project_id = ?1",
    "DELETE FROM film_variant WHERE project_id = ?1",
    "DELETE FROM chapter WHERE project_id = ?1",
    "DELETE FROM character WHERE project_id = ?1",
    "DELETE FROM worldbuilding WHERE project_id = ?1",
    "DELETE FROM timeline WHERE project_id = ?1",
    "DELETE FROM compliance_ignore WHERE project_id = ?1",
    "DELETE FROM project WHERE id = ?1",
};

}  // namespace

Result<std::vector<Project>> list_deleted_projects(AppState& state) {
  return state.db.with_lock([&](database::Connection& c) -> Result<std::vector<Project>> {
    QN_TRY(auto st,
           c.prepare(fmt::format("SELECT {} FROM project WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC",
                                 kProjectColumns)));
    return database::collect_rows(st, map_project_row);
  });
}

Status restore_project(AppState& state, std::int64_t project_id) {
  // `updated_at` is left alone, so a restored work returns to its old place in the list of live
  // works. The WHERE wants a set mark, so restoring a live work gives the NotFound text too.
  return execute_expecting_change(
      state.db, AppError::not_found(fmt::format("工程 '{}' 不存在或未在回收站", project_id)),
      "UPDATE project SET deleted_at = NULL WHERE id = ?1 AND deleted_at IS NOT NULL", project_id);
}

Status hard_delete_project(AppState& state, std::int64_t project_id) {
  auto work_rows = state.db.with_lock([&](database::Connection& c) -> Result<std::uint64_t> {
    QN_TRY(auto tx, database::Transaction::begin(c));
    std::uint64_t deleted = 0;
    // Order matters: media tasks, shot images and chapter versions are found through the work's
    // shots and chapters, and would match nothing once those rows were gone.
    for (std::string_view sql : kHardDeleteStatements) {
      // Each pass overwrites the count. A work with 3 chapters sets it to 3 on the chapter
      // statement and to 1 on the last one, so a work without chapters or shots is still told
      // apart from a missing one.
      QN_TRY(deleted, execute_bound(c, sql, project_id));
    }
    QN_CHECK(tx.commit());
    return deleted;  // rows of the last statement: the work itself
  });
  if (!work_rows) return fail(std::move(work_rows).error());
  // Tested after the commit: without a work row, the call reports NotFound.
  if (*work_rows == 0) return fail(AppError::not_found(project_not_found_text(project_id)));
  return {};
}

Status set_project_bgm_volume(AppState& state, std::int64_t project_id, double volume) {
  // Out-of-range volumes are stored at the nearest end, not refused: 1.7 becomes 1.0 and -0.2
  // becomes 0.0.
  double clamped = std::clamp(volume, 0.0, 1.0);
  return require_changed(database::update_live_column(state.db, {"project", "bgm_volume"}, project_id, clamped),
                         AppError::not_found(work_not_found_text(project_id)));
}

}  // namespace quarnelle
