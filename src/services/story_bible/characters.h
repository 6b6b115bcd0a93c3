#pragma once
// Character cards of a work's story bible (their loaders are
// story_bible_queries.h). Names are tested blank after trimming but stored as
// sent. Every operation reads or writes with one statement under the database
// lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "database/connection.h"
#include "database/database.h"
#include "services/story_bible/character_records.h"
#include "services/story_bible/story_bible_inputs.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// NotFound "角色 '{}' 不存在".
AppError character_not_found(std::int64_t character_id);

// The work's live cards by id.
Result<std::vector<Character>> list_characters(database::Database& db, std::int64_t project_id);

// Refuses a blank name ("角色名不能为空"); the project is not checked and names
// need not be unique. Answers the new card id.
Result<std::int64_t> create_character(AppState& state, const CharacterInput& input);

// The insert itself, without the name test (also used by package restoration).
Result<std::int64_t> insert_character(AppState& state, const CharacterInput& input);
// The same on a connection whose lock the caller holds (inside an import's
// transaction).
Result<std::int64_t> insert_character_row(database::Connection& connection, const CharacterInput& input);

// Replaces every text field and the traits (absent ones become empty); the
// image, seed, voice and prompt columns are kept. NotFound "角色 '{}' 不存在".
Status update_character(AppState& state, std::int64_t id, const CharacterInput& input);

// The columns one edit names; each absent one keeps what is stored.
struct CharacterEdit {
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::optional<std::string> one_liner;
  std::optional<std::string> appearance;
  std::optional<std::string> personality;
  std::optional<std::string> relations;
  std::optional<std::vector<std::string>> traits;
  std::optional<std::string> notes;
};

}  // namespace quarnelle

// Read only from the update_character tool's arguments.
QN_RECORD_FIELDS(quarnelle::CharacterEdit, field("name", &R::name), field("role", &R::role),
                 field("one_liner", &R::one_liner), field("appearance", &R::appearance),
                 field("personality", &R::personality), field("relations", &R::relations), field("traits", &R::traits),
                 field("notes", &R::notes));

namespace quarnelle {

// Writes the given columns of the work's card only, in one statement, so what
// the window saved meanwhile in the others stays. A given name that is blank
// is refused ("角色名不能为空"). False when the work has no live card of that id.
Result<bool> edit_character(AppState& state, std::int64_t id, std::int64_t project_id, const CharacterEdit& edit);

Status delete_character(AppState& state, std::int64_t id);

// Single columns, written exactly as given (the empty text included).
Status set_character_voice_style(AppState& state, std::int64_t id, std::string_view voice_style);
Status set_character_voice(AppState& state, std::int64_t id, std::string_view voice_id);
Status set_character_image_prompt(AppState& state, std::int64_t id, std::string_view image_prompt);

}  // namespace quarnelle
