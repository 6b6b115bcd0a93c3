#pragma once
// `MediaTask`: one row of `media_task` (see media_tasks.h), with its row
// mapper and JSON. The SELECT list kMediaTaskColumns and the mapper come from
// the stored fields of its field table (database/record_row.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
#include "database/record_row.h"
#include "database/statement.h"
#include "shared/record_fields.h"

namespace quarnelle {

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

QN_RECORD_FIELDS(quarnelle::MediaTask, field("id", &R::id).stored(), field("shot_id", &R::shot_id).stored(),
                 field("kind", &R::kind).stored(), field("provider_id", &R::provider_id).defaulted().stored(),
                 field("external_task_id", &R::external_task_id).defaulted().stored(),
                 field("status", &R::status).stored(), field("result_path", &R::result_path).defaulted().stored(),
                 field("error", &R::error).defaulted().stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored());

namespace quarnelle {

inline constexpr std::string_view kMediaTaskColumns = database::record_columns<MediaTask>();

Result<MediaTask> map_media_task_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const MediaTask& task);

}  // namespace quarnelle
