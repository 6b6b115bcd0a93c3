#include "services/chapters/chapter_records.h"

#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<Chapter> map_chapter_row(const database::Row& row) {
  return database::read_record_columns<Chapter>(row);
}

void to_json(nlohmann::ordered_json& out, const Chapter& c) { write_record_json(out, c); }

}  // namespace quarnelle
