#include "services/projects/project_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row) {
  return database::read_record_columns<Project>(row);
}

void to_json(nlohmann::ordered_json& out, const Project& p) { write_record_json(out, p); }

void write_json(JsonTextWriter& out, const Project& p) { write_record_text(out, p); }

Result<Chapter> map_chapter_row(const database::Row& row) {
  return database::read_record_columns<Chapter>(row);
}

void to_json(nlohmann::ordered_json& out, const Chapter& c) { write_record_json(out, c); }

Result<Character> map_character_row(const database::Row& row) {
  return database::read_record_columns<Character>(row);
}

void to_json(nlohmann::ordered_json& out, const Character& c) { write_record_json(out, c); }

}  // namespace quarnelle
