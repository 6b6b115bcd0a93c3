#include "services/media_tasks/media_task_record.h"

#include "database/json_write.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<MediaTask> map_media_task_row(const database::Row& row) {
  MediaTask t;
  database::RowReader columns(row);
  QN_CHECK(columns.read(t.id, t.shot_id, t.kind, t.provider_id, t.external_task_id, t.status, t.result_path, t.error,
                        t.created_at, t.updated_at));
  return t;
}

void to_json(nlohmann::ordered_json& out, const MediaTask& t) {
  out = nlohmann::ordered_json::object();
  out["id"] = t.id;
  out["shot_id"] = t.shot_id;
  out["kind"] = t.kind;
  out["provider_id"] = json_or_null(t.provider_id);
  out["external_task_id"] = json_or_null(t.external_task_id);
  out["status"] = t.status;
  out["result_path"] = json_or_null(t.result_path);
  out["error"] = json_or_null(t.error);
  out["created_at"] = t.created_at;
  out["updated_at"] = t.updated_at;
}

}  // namespace quarnelle
