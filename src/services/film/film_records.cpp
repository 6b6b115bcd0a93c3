#include "services/film/film_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<FilmTask> map_film_task_row(const database::Row& row) {
  return database::read_record_columns<FilmTask>(row);
}

void to_json(nlohmann::ordered_json& out, const FilmTask& t) { write_record_json(out, t); }

Result<FilmVariant> map_film_variant_row(const database::Row& row) {
  return database::read_record_columns<FilmVariant>(row);
}

void to_json(nlohmann::ordered_json& out, const FilmVariant& v) { write_record_json(out, v); }

}  // namespace quarnelle
