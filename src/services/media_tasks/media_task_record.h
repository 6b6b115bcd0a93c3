#pragma once
// `MediaTask`: one row of `media_task` (see media_tasks.h), with its row
// mapper and JSON. The mapper reads the columns in the order of
// kMediaTaskColumns.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"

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

Result<MediaTask> map_media_task_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const MediaTask& task);

}  // namespace quarnelle
