#pragma once
// `MediaTask`: one row of `media_task` (see media_tasks.h), with its row
// mapper and JSON. The mapper reads the columns in the order of
// kMediaTaskColumns.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

namespace quarnelle {

inline constexpr const char* kMediaTaskColumns =
    "id, shot_id, kind, provider_id, external_task_id, status, result_path, error, created_at, updated_at";

struct MediaTask {
  std::int64_t id = 0;
  std::int64_t shot_id = 0;
  std::string kind;
  std::optional<std::int64_t> provider_id;
  std::optional<std::string> external_task_id;
  std::string status;
  std::optional<std::string> result_path;
  std::optional<std::string> error;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::MediaTask, field("id", &R::id).at_column(0), field("shot_id", &R::shot_id).at_column(1),
                 field("kind", &R::kind).at_column(2), field("provider_id", &R::provider_id).defaulted().at_column(3),
                 field("external_task_id", &R::external_task_id).defaulted().at_column(4),
                 field("status", &R::status).at_column(5),
                 field("result_path", &R::result_path).defaulted().at_column(6),
                 field("error", &R::error).defaulted().at_column(7), field("created_at", &R::created_at).at_column(8),
                 field("updated_at", &R::updated_at).at_column(9));

namespace quarnelle {

Result<MediaTask> map_media_task_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const MediaTask& task);

}  // namespace quarnelle
