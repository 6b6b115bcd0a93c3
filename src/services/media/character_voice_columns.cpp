#include "services/media/character_voice_columns.h"

#include "database/sql_exec.h"

namespace quarnelle {

Result<bool> update_character_voice_id(AppState& state, std::int64_t character_id, std::string_view voice_id) {
  QN_TRY(auto changed, execute_locked(state.db,
                                      "UPDATE character SET voice_id = ?2, updated_at = datetime('now', "
                                      "'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                      character_id, voice_id));
  return changed > 0;
}

Result<bool> update_character_voice_style(AppState& state, std::int64_t character_id, std::string_view voice_style) {
  QN_TRY(auto changed, execute_locked(state.db,
                                      "UPDATE character SET voice_style = ?2, updated_at = datetime('now', "
                                      "'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                      character_id, voice_style));
  return changed > 0;
}

}  // namespace quarnelle
