/*
 * Maps rows of the work table to `Project` values and writes those as JSON, both from the record's
 * field table; the two mappers share one reader and differ in how much they tolerate.
 */
#include "services/projects/project_records.h"

#include "database/readable_rows.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

Result<Project> read_project(const database::Row& row, bool computed_only) {
  std::vector<std::string> unreadable;
  database::RowReader columns(row);
  // With `computed_only` set, the tolerance covers just the computed totals, so an unreadable
  // stored value fails the row here.
  QN_TRY(Project project, database::read_record_columns_around<Project>(columns, unreadable, computed_only));
  if (!unreadable.empty()) database::log_unreadable_values("project", row.statement(), unreadable);
  project.unreadable = std::move(unreadable);
  return project;
}

}  // namespace

Result<Project> map_project_row(const database::Row& row) { return read_project(row, /*computed_only=*/true); }

Result<Project> map_readable_project_row(const database::Row& row) {
  return read_project(row, /*computed_only=*/false);
}

void to_json(nlohmann::ordered_json& out, const Project& p) { write_record_json(out, p); }

void write_json(JsonTextWriter& out, const Project& p) { write_record_text(out, p); }

}  // namespace quarnelle
