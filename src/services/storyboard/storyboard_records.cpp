#include "services/storyboard/storyboard_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<StoryboardShot> map_storyboard_shot_row(const database::Row& row) {
  return database::read_record_columns<StoryboardShot>(row);
}

void to_json(nlohmann::ordered_json& out, const StoryboardShot& s) { write_record_json(out, s); }

Result<ShotImage> map_shot_image_row(const database::Row& row) {
  return database::read_record_columns<ShotImage>(row);
}

void to_json(nlohmann::ordered_json& out, const ShotImage& i) { write_record_json(out, i); }

}  // namespace quarnelle
