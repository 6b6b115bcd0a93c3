#include "services/chapters/chapter_records.h"

#include "database/row_reader.h"

namespace quarnelle {

Result<Chapter> map_chapter_row(const database::Row& row) {
  Chapter c;
  database::RowReader columns(row);
  QN_CHECK(columns.read(c.id, c.project_id, c.volume, c.title, c.content, c.word_count, c.order_index, c.outline,
                        c.summary, c.created_at, c.updated_at));
  return c;
}

void to_json(nlohmann::ordered_json& out, const Chapter& c) {
  out = nlohmann::ordered_json::object();
  out["id"] = c.id;
  out["project_id"] = c.project_id;
  out["volume"] = c.volume;
  out["title"] = c.title;
  out["content"] = c.content;
  out["word_count"] = c.word_count;
  out["order_index"] = c.order_index;
  out["outline"] = c.outline;
  out["summary"] = c.summary;
  out["created_at"] = c.created_at;
  out["updated_at"] = c.updated_at;
}

}  // namespace quarnelle
