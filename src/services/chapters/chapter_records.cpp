#include "services/chapters/chapter_records.h"

#include "database/readable_rows.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<Chapter> map_chapter_row(const database::Row& row) { return database::read_record_columns<Chapter>(row); }

Result<Chapter> map_readable_chapter_row(const database::Row& row) {
  std::vector<std::string> unreadable;
  database::RowReader columns(row);
  QN_TRY(Chapter chapter, database::read_record_columns_around<Chapter>(columns, unreadable));
  if (!unreadable.empty()) database::log_unreadable_values("chapter", row.statement(), unreadable);
  chapter.unreadable = std::move(unreadable);
  return chapter;
}

void to_json(nlohmann::ordered_json& out, const Chapter& c) { write_record_json(out, c); }

}  // namespace quarnelle
