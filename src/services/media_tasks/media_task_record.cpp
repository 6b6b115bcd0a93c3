#include "services/media_tasks/media_task_record.h"

#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<MediaTask> map_media_task_row(const database::Row& row) {
  return database::read_record_columns<MediaTask>(row);
}

void to_json(nlohmann::ordered_json& out, const MediaTask& t) { write_record_json(out, t); }

}  // namespace quarnelle
