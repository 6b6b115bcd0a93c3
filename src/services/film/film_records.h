#pragma once
// Records of film assembly: `FilmTask` and `FilmVariant`, with their row
// mappers and JSON. Mappers read the columns in the order of the column
// lists below (see provider_records.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"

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

Result<FilmVariant> map_film_variant_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const FilmVariant& variant);

}  // namespace quarnelle
