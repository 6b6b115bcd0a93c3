#pragma once
// The record of a chapter, `Chapter`, with its row mapper and JSON. The
// mapper reads the columns in the order of the column list below (see
// provider_records.h for the rules).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/record_fields.h"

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

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Chapter, field("id", &R::id).at_column(0), field("project_id", &R::project_id).at_column(1),
                 field("volume", &R::volume).at_column(2), field("title", &R::title).at_column(3),
                 field("content", &R::content).at_column(4), field("word_count", &R::word_count).at_column(5),
                 field("order_index", &R::order_index).at_column(6), field("outline", &R::outline).at_column(7),
                 field("summary", &R::summary).at_column(8), field("created_at", &R::created_at).at_column(9),
                 field("updated_at", &R::updated_at).at_column(10));

namespace quarnelle {

Result<Chapter> map_chapter_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const Chapter& chapter);

}  // namespace quarnelle
