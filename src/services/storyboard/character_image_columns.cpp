/*
 * Stores a character's picture prompt or portrait path and stamps updated_at in local time within
 * the same statement. The affected-row count becomes the answer, so an unknown id and a
 * soft-deleted card both give false, while a database failure travels back as an error through
 * QN_TRY.
 */
#include "services/storyboard/character_image_columns.h"

#include "database/sql_exec.h"

namespace quarnelle {

Result<bool> update_character_image_prompt(AppState& state, std::int64_t character_id, std::string_view prompt) {
  QN_TRY(auto changed, execute_locked(state.db,
                                      "UPDATE character SET image_prompt = ?2, updated_at = datetime('now', "
                                      "'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                      character_id, prompt));
  return changed > 0;
}

Result<bool> update_character_ref_image_path(AppState& state, std::int64_t character_id,
                                             const std::optional<std::string>& path) {
  QN_TRY(auto changed, execute_locked(state.db,
                                      "UPDATE character SET ref_image_path = ?2, updated_at = datetime('now', "
                                      "'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                      character_id, path));
  return changed > 0;
}

}  // namespace quarnelle
