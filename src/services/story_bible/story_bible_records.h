#pragma once
// The worldbuilding term and the timeline event as read from their tables,
// with their row mappers and JSON form (members in field order).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

namespace quarnelle {

struct Worldbuilding {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string category;
  std::string term;
  std::string description;
  std::string created_at;
  std::string updated_at;
};

struct Timeline {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string time_label;
  std::string event;
  std::optional<std::int64_t> related_chapter_id;
  std::int64_t order_index = 0;
  std::string created_at;
  std::string updated_at;
};

inline constexpr std::string_view kWorldbuildingColumns =
    "id, project_id, category, term, description, created_at, updated_at";
inline constexpr std::string_view kTimelineColumns =
    "id, project_id, time_label, event, related_chapter_id, order_index, created_at, updated_at";

// Rows of the column lists above; a value of the wrong type fails the row.
}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Worldbuilding, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("category", &R::category).at_column(2),
                 field("term", &R::term).at_column(3), field("description", &R::description).at_column(4),
                 field("created_at", &R::created_at).at_column(5), field("updated_at", &R::updated_at).at_column(6));

namespace quarnelle {

Result<Worldbuilding> map_worldbuilding_row(const database::Row& row);
}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Timeline, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("time_label", &R::time_label).at_column(2),
                 field("event", &R::event).at_column(3),
                 field("related_chapter_id", &R::related_chapter_id).defaulted().at_column(4),
                 field("order_index", &R::order_index).at_column(5), field("created_at", &R::created_at).at_column(6),
                 field("updated_at", &R::updated_at).at_column(7));

namespace quarnelle {

Result<Timeline> map_timeline_row(const database::Row& row);

// `related_chapter_id` is written as null when absent.
void to_json(nlohmann::ordered_json& out, const Worldbuilding& entry);
void to_json(nlohmann::ordered_json& out, const Timeline& entry);

}  // namespace quarnelle
