#include "services/storyboard/shot_queries.h"

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "services/record_loaders.h"

namespace quarnelle {

Result<std::optional<StoryboardShot>> query_storyboard_shot(database::Connection& connection, std::int64_t shot_id) {
  QN_TRY(auto statement, connection.prepare(fmt::format(
                             "SELECT {} FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL",
                             kStoryboardShotColumns)));
  QN_CHECK(statement.bind(1, shot_id));
  return database::first_row(statement, map_storyboard_shot_row);
}

Result<std::optional<StoryboardShot>> load_storyboard_shot(AppState& state, std::int64_t shot_id) {
  return state.db.with_lock([&](database::Connection& c) { return query_storyboard_shot(c, shot_id); });
}

AppError shot_not_found(std::int64_t shot_id) {
  return AppError::not_found(fmt::format("分镜 '{}' 不存在", shot_id));
}

Result<StoryboardShot> load_storyboard_shot_or_not_found(AppState& state, std::int64_t shot_id) {
  QN_TRY(auto shot, load_storyboard_shot(state, shot_id));
  if (!shot) return fail(shot_not_found(shot_id));
  return std::move(*shot);
}

Result<std::optional<ShotImage>> load_shot_image(AppState& state, std::int64_t image_id) {
  return load_row_by_id(state, kShotImageColumns, "FROM shot_image WHERE id = ?1 AND deleted_at IS NULL", image_id,
                        map_shot_image_row);
}

Result<std::optional<ShotImage>> query_shot_image_by_path(database::Connection& connection, std::int64_t shot_id,
                                                          std::string_view path) {
  QN_TRY(auto statement,
         connection.prepare(fmt::format("SELECT {} FROM shot_image WHERE shot_id = ?1 AND path = ?2 AND deleted_at "
                                        "IS NULL ORDER BY id DESC LIMIT 1",
                                        kShotImageColumns)));
  QN_CHECK(statement.bind_all(shot_id, path));
  return database::first_row(statement, map_shot_image_row);
}

Result<std::optional<ShotImage>> find_shot_image_by_path(AppState& state, std::int64_t shot_id,
                                                         std::string_view path) {
  return state.db.with_lock([&](database::Connection& c) { return query_shot_image_by_path(c, shot_id, path); });
}

Result<bool> update_shot_current_image(AppState& state, std::int64_t shot_id, const std::optional<std::string>& path,
                                       std::string_view status, const std::optional<std::string>& seed) {
  QN_TRY(auto changed, execute_locked(state.db,
                                      "UPDATE storyboard_shot SET image_path = ?2, status = ?3, seed = ?4, "
                                      "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                      shot_id, path, status, seed));
  return changed > 0;
}

}  // namespace quarnelle
