/*
 * Lists, adds, changes and soft-deletes the cards in the `character` table. Creation runs down a
 * chain: create_character tests the name, insert_character takes the lock, and
 * insert_character_row runs the statement, so a caller that already holds the lock joins at the
 * last step. Changes need no lookup first: the statement itself looks for the live row, and
 * finding none becomes the not-found error, or false from edit_character. Traits are stored as
 * JSON text in a single column.
 */
#include "services/story_bible/characters.h"

#include <fmt/format.h>

#include "database/json_columns.h"
#include "database/live_column.h"
#include "database/live_row_update.h"
#include "database/sql_exec.h"
#include "services/story_bible/not_found.h"
#include "services/story_bible/story_bible_queries.h"
#include "shared/unicode.h"

namespace quarnelle {

AppError character_not_found(std::int64_t id) { return AppError::not_found(character_not_found_text(id)); }

namespace {

Status require_name(std::string_view name) {
  if (is_blank(name)) return fail(AppError::invalid_input("角色名不能为空"));
  return {};
}

// Absent traits are written as the same JSON text as an empty list, so a caller that must tell the
// two apart has to test before calling.
std::string traits_text(const std::optional<std::vector<std::string>>& traits) {
  return text_list_to_json(traits.value_or(std::vector<std::string>{})).dump();
}

}  // namespace

Result<std::vector<Character>> list_characters(database::Database& db, std::int64_t project_id) {
  return db.with_lock(load_project_characters, project_id);
}

Result<std::int64_t> create_character(AppState& state, const CharacterInput& input) {
  // The test comes before insert_character takes the lock, so a refused name never reaches the
  // database.
  QN_CHECK(require_name(input.name));
  return insert_character(state, input);
}

Result<std::int64_t> insert_character(AppState& state, const CharacterInput& input) {
  return state.db.with_lock(
      [&](database::Connection& c) -> Result<std::int64_t> { return insert_character_row(c, input); });
}

Result<std::int64_t> insert_character_row(database::Connection& connection, const CharacterInput& input) {
  std::string traits = traits_text(input.traits);
  // Values are bound by position, so their order must follow the column list: traits is ?8 and
  // notes is ?9.
  return insert_bound(connection,
                      "INSERT INTO character (project_id, name, role, one_liner, appearance, personality, "
                      "relations, traits, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                      input.project_id, input.name, input.role.value_or(""), input.one_liner.value_or(""),
                      input.appearance.value_or(""), input.personality.value_or(""), input.relations.value_or(""),
                      traits, input.notes.value_or(""));
}

Status update_character(AppState& state, std::int64_t id, const CharacterInput& input) {
  QN_CHECK(require_name(input.name));
  std::string traits = traits_text(input.traits);
  // The id is bound first as ?1, which shifts the columns to ?2 through ?9. `input.project_id` is
  // not used here: the card stays in its work, and the id alone picks the row.
  return execute_expecting_change(state.db, character_not_found(id),
                                  "UPDATE character SET name = ?2, role = ?3, one_liner = ?4, appearance = ?5, "
                                  "personality = ?6, relations = ?7, traits = ?8, notes = ?9, "
                                  "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                  id, input.name, input.role.value_or(""), input.one_liner.value_or(""),
                                  input.appearance.value_or(""), input.personality.value_or(""),
                                  input.relations.value_or(""), traits, input.notes.value_or(""));
}

Result<bool> edit_character(AppState& state, std::int64_t id, std::int64_t project_id, const CharacterEdit& edit) {
  if (edit.name) QN_CHECK(require_name(*edit.name));
  database::LiveRowUpdate update("character");
  update.set_given("name", edit.name);
  update.set_given("role", edit.role);
  update.set_given("one_liner", edit.one_liner);
  update.set_given("appearance", edit.appearance);
  update.set_given("personality", edit.personality);
  update.set_given("relations", edit.relations);
  // The test is needed because traits_text turns absent traits into an empty list, which would
  // overwrite the stored ones.
  if (edit.traits) update.set("traits", traits_text(edit.traits));
  update.set_given("notes", edit.notes);
  // Ties the update to the work as well as the id, so a card of another work counts as not found.
  update.within_project(project_id);
  return update.run(state.db, id);
}

Status delete_character(AppState& state, std::int64_t id) {
  // The row stays in the table with a deletion time. Deleting the same id again matches no live
  // row and answers not found.
  return execute_expecting_change(state.db, character_not_found(id),
                                  "UPDATE character SET deleted_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  id);
}

Status set_character_voice_style(AppState& state, std::int64_t id, std::string_view voice_style) {
  return require_changed(database::update_live_column(state.db, {"character", "voice_style"}, id, voice_style),
                         character_not_found(id));
}

Status set_character_voice(AppState& state, std::int64_t id, std::string_view voice_id) {
  return require_changed(database::update_live_column(state.db, {"character", "voice_id"}, id, voice_id),
                         character_not_found(id));
}

Status set_character_image_prompt(AppState& state, std::int64_t id, std::string_view image_prompt) {
  return require_changed(database::update_live_column(state.db, {"character", "image_prompt"}, id, image_prompt),
                         character_not_found(id));
}

}  // namespace quarnelle
