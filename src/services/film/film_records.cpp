#include "services/film/film_records.h"

#include "database/json_columns.h"
#include "database/json_write.h"

namespace quarnelle {

Result<FilmTask> map_film_task_row(const database::Row& row) {
  FilmTask t;
  QN_TRY(t.id, row.integer(0));
  QN_TRY(t.project_id, row.integer(1));
  QN_TRY(t.chapter_id, row.integer(2));
  QN_TRY(t.status, row.text(3));
  QN_TRY(t.result_path, row.optional_text(4));
  QN_TRY(t.error, row.optional_text(5));
  QN_TRY(t.created_at, row.text(6));
  QN_TRY(t.updated_at, row.text(7));
  QN_TRY(t.variant_id, row.optional_integer(8));
  QN_TRY(t.input_fingerprint, row.optional_text(9));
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
  QN_TRY(v.id, row.integer(0));
  QN_TRY(v.project_id, row.integer(1));
  QN_TRY(v.chapter_id, row.integer(2));
  QN_TRY(v.name, row.text(3));
  QN_TRY(std::string params, row.text(4));
  v.params = parse_json_or_raw_text(params);
  QN_TRY(v.seed, row.integer(5));
  QN_TRY(v.created_at, row.text(6));
  QN_TRY(v.updated_at, row.text(7));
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
