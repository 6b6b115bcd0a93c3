#include "services/story_bible/story_bible_records.h"

#include "shared/json_record_writer.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<Worldbuilding> map_worldbuilding_row(const database::Row& row) {
  Worldbuilding w;
  database::RowReader columns(row);
  QN_CHECK(columns.read(w.id, w.project_id, w.category, w.term, w.description, w.created_at, w.updated_at));
  return w;
}

Result<Timeline> map_timeline_row(const database::Row& row) {
  Timeline t;
  database::RowReader columns(row);
  QN_CHECK(columns.read(t.id, t.project_id, t.time_label, t.event, t.related_chapter_id, t.order_index, t.created_at,
                        t.updated_at));
  return t;
}

void to_json(nlohmann::ordered_json& out, const Worldbuilding& w) {
  out = {{"id", w.id},
         {"project_id", w.project_id},
         {"category", w.category},
         {"term", w.term},
         {"description", w.description},
         {"created_at", w.created_at},
         {"updated_at", w.updated_at}};
}

void to_json(nlohmann::ordered_json& out, const Timeline& t) {
  out = {{"id", t.id},
         {"project_id", t.project_id},
         {"time_label", t.time_label},
         {"event", t.event},
         {"related_chapter_id", json_or_null(t.related_chapter_id)},
         {"order_index", t.order_index},
         {"created_at", t.created_at},
         {"updated_at", t.updated_at}};
}

}  // namespace quarnelle
