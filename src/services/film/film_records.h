#pragma once
// Records of film assembly: `FilmTask` and `FilmVariant`, with their row
// mappers and JSON. The SELECT lists and the mappers come from the stored
// fields of their field tables (database/record_row.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
#include "database/record_row.h"
#include "database/statement.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct FilmTask {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::string status;
  std::optional<std::string> result_path;
  std::optional<std::string> error;
  std::string created_at;
  std::string updated_at;
  // Not a column: the mapper leaves it absent; film results fill it.
  std::optional<std::string> notice;
  std::optional<std::int64_t> variant_id;
  std::optional<std::string> input_fingerprint;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FilmTask, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("chapter_id", &R::chapter_id).stored(), field("status", &R::status).stored(),
                 field("result_path", &R::result_path).defaulted().stored(),
                 field("error", &R::error).defaulted().stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored(),
                 field("notice", &R::notice).defaulted().omitted_when_absent(),
                 field("variant_id", &R::variant_id).defaulted().omitted_when_absent().stored(),
                 field("input_fingerprint", &R::input_fingerprint).defaulted().omitted_when_absent().stored());

namespace quarnelle {

inline constexpr std::string_view kFilmTaskColumns = database::record_columns<FilmTask>();

Result<FilmTask> map_film_task_row(const database::Row& row);
// id, project_id, chapter_id, status, result_path, error, created_at,
// updated_at, notice, variant_id, input_fingerprint; the last three are left
// out when absent.
void to_json(nlohmann::ordered_json& out, const FilmTask& task);

struct FilmVariant {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::string name;
  // The parsed column, or its raw text as a JSON string when it is not JSON.
  nlohmann::ordered_json params;
  std::int64_t seed = 0;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FilmVariant, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("chapter_id", &R::chapter_id).stored(), field("name", &R::name).stored(),
                 field("params", &R::params).stored_as_text(parse_json_or_raw_text), field("seed", &R::seed).stored(),
                 field("created_at", &R::created_at).defaulted().stored(),
                 field("updated_at", &R::updated_at).defaulted().stored());

namespace quarnelle {

inline constexpr std::string_view kFilmVariantColumns = database::record_columns<FilmVariant>();

Result<FilmVariant> map_film_variant_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const FilmVariant& variant);

}  // namespace quarnelle
