#include "services/story_bible/story_bible_records.h"

#include "database/json_write.h"

namespace quarnelle {

Result<Worldbuilding> map_worldbuilding_row(const database::Row& row) {
  Worldbuilding w;
  QN_TRY(w.id, row.integer(0));
  QN_TRY(w.project_id, row.integer(1));
  QN_TRY(w.category, row.text(2));
  QN_TRY(w.term, row.text(3));
  QN_TRY(w.description, row.text(4));
  QN_TRY(w.created_at, row.text(5));
  QN_TRY(w.updated_at, row.text(6));
  return w;
}

Result<Timeline> map_timeline_row(const database::Row& row) {
  Timeline t;
  QN_TRY(t.id, row.integer(0));
  QN_TRY(t.project_id, row.integer(1));
  QN_TRY(t.time_label, row.text(2));
  QN_TRY(t.event, row.text(3));
  QN_TRY(t.related_chapter_id, row.optional_integer(4));
  QN_TRY(t.order_index, row.integer(5));
  QN_TRY(t.created_at, row.text(6));
  QN_TRY(t.updated_at, row.text(7));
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
