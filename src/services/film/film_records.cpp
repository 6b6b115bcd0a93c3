#include "services/film/film_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<FilmTask> map_film_task_row(const database::Row& row) {
  FilmTask t;
  database::RowReader columns(row);
  QN_CHECK(columns.read(t.id, t.project_id, t.chapter_id, t.status, t.result_path, t.error, t.created_at, t.updated_at,
                        t.variant_id, t.input_fingerprint));
  return t;
}

void to_json(nlohmann::ordered_json& out, const FilmTask& t) {
  out = nlohmann::ordered_json::object();
  out["id"] = t.id;
  out["project_id"] = t.project_id;
  out["chapter_id"] = t.chapter_id;
  out["status"] = t.status;
  out["result_path"] = json_or_null(t.result_path);
  out["error"] = json_or_null(t.error);
  out["created_at"] = t.created_at;
  out["updated_at"] = t.updated_at;
  if (t.notice) out["notice"] = *t.notice;
  if (t.variant_id) out["variant_id"] = *t.variant_id;
  if (t.input_fingerprint) out["input_fingerprint"] = *t.input_fingerprint;
}

Result<FilmVariant> map_film_variant_row(const database::Row& row) {
  FilmVariant v;
  database::RowReader columns(row);
  QN_CHECK(columns.read(v.id, v.project_id, v.chapter_id, v.name));
  QN_TRY(v.params, columns.next<std::string>(parse_json_or_raw_text));
  QN_CHECK(columns.read(v.seed, v.created_at, v.updated_at));
  return v;
}

void to_json(nlohmann::ordered_json& out, const FilmVariant& v) {
  out = nlohmann::ordered_json::object();
  out["id"] = v.id;
  out["project_id"] = v.project_id;
  out["chapter_id"] = v.chapter_id;
  out["name"] = v.name;
  out["params"] = v.params;
  out["seed"] = v.seed;
  out["created_at"] = v.created_at;
  out["updated_at"] = v.updated_at;
}

}  // namespace quarnelle
