#include "services/projects/project_records.h"

#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row) { return database::read_record_columns<Project>(row); }

void to_json(nlohmann::ordered_json& out, const Project& p) { write_record_json(out, p); }

void write_json(JsonTextWriter& out, const Project& p) { write_record_text(out, p); }

}  // namespace quarnelle
