#pragma once
// The record of a chapter, `Chapter`, with its row mapper and JSON. The
// mapper reads the columns in the order of the column list below (see
// provider_records.h for the rules).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"

namespace quarnelle {

inline constexpr const char* kChapterColumns =
    "id, project_id, volume, title, content, word_count, order_index, outline, summary, created_at, "
    "updated_at";

struct Chapter {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string volume;
  std::string title;
  std::string content;
  std::int64_t word_count = 0;
  std::int64_t order_index = 0;
  std::string outline;
  std::string summary;
  std::string created_at;
  std::string updated_at;
};

Result<Chapter> map_chapter_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const Chapter& chapter);

}  // namespace quarnelle
