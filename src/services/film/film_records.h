#pragma once
// Records of film assembly: `FilmTask` and `FilmVariant`, with their row
// mappers and JSON. Mappers read the columns in the order of the column
// lists below (see provider_records.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

namespace quarnelle {

inline constexpr const char* kFilmTaskColumns =
    "id, project_id, chapter_id, status, result_path, error, created_at, updated_at, variant_id, "
    "input_fingerprint";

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

QN_RECORD_FIELDS(quarnelle::FilmTask, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("chapter_id", &R::chapter_id).at_column(2),
                 field("status", &R::status).at_column(3),
                 field("result_path", &R::result_path).defaulted().at_column(4),
                 field("error", &R::error).defaulted().at_column(5), field("created_at", &R::created_at).at_column(6),
                 field("updated_at", &R::updated_at).at_column(7),
                 field("notice", &R::notice).defaulted().omitted_when_absent(),
                 field("variant_id", &R::variant_id).defaulted().omitted_when_absent().at_column(8),
                 field("input_fingerprint", &R::input_fingerprint).defaulted().omitted_when_absent().at_column(9));

namespace quarnelle {

Result<FilmTask> map_film_task_row(const database::Row& row);
// id, project_id, chapter_id, status, result_path, error, created_at,
// updated_at, notice, variant_id, input_fingerprint; the last three are left
// out when absent.
void to_json(nlohmann::ordered_json& out, const FilmTask& task);

inline constexpr const char* kFilmVariantColumns =
    "id, project_id, chapter_id, name, params, seed, created_at, updated_at";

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

QN_RECORD_FIELDS(quarnelle::FilmVariant, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("chapter_id", &R::chapter_id).at_column(2),
                 field("name", &R::name).at_column(3),
                 field("params", &R::params).at_text_column(4, parse_json_or_raw_text),
                 field("seed", &R::seed).at_column(5), field("created_at", &R::created_at).defaulted().at_column(6),
                 field("updated_at", &R::updated_at).defaulted().at_column(7));

namespace quarnelle {

Result<FilmVariant> map_film_variant_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const FilmVariant& variant);

}  // namespace quarnelle
