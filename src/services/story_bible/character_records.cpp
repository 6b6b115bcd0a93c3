/*
 * Maps a database row to a character and writes one as JSON, both driven by the record's field
 * table.
 */
#include "services/story_bible/character_records.h"

#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<Character> map_character_row(const database::Row& row) {
  return database::read_record_columns<Character>(row);
}

void to_json(nlohmann::ordered_json& out, const Character& c) { write_record_json(out, c); }

}  // namespace quarnelle
