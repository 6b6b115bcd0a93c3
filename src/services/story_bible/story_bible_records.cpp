/*
 * Converts worldbuilding and timeline records from database rows and to JSON. Both directions go
 * through generic helpers driven by the records' field tables, so the members are not listed again
 * here.
 */
#include "services/story_bible/story_bible_records.h"

#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<Worldbuilding> map_worldbuilding_row(const database::Row& row) {
  return database::read_record_columns<Worldbuilding>(row);
}

Result<Timeline> map_timeline_row(const database::Row& row) {
  return database::read_record_columns<Timeline>(row);
}

void to_json(nlohmann::ordered_json& out, const Worldbuilding& w) { write_record_json(out, w); }

void to_json(nlohmann::ordered_json& out, const Timeline& t) { write_record_json(out, t); }

}  // namespace quarnelle
