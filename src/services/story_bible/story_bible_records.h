#pragma once
// The worldbuilding term and the timeline event as read from their tables,
// with their row mappers and JSON form (members in field order). The SELECT
// lists and the mappers come from the stored fields of their field tables
// (database/record_row.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
#include "database/record_row.h"
#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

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

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Worldbuilding, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("category", &R::category).stored(), field("term", &R::term).stored(),
                 field("description", &R::description).stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored());

namespace quarnelle {

inline constexpr std::string_view kWorldbuildingColumns = database::record_columns<Worldbuilding>();

// A value of the wrong type fails the row.
Result<Worldbuilding> map_worldbuilding_row(const database::Row& row);
}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Timeline, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("time_label", &R::time_label).stored(), field("event", &R::event).stored(),
                 field("related_chapter_id", &R::related_chapter_id).defaulted().stored(),
                 field("order_index", &R::order_index).stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored());

namespace quarnelle {

inline constexpr std::string_view kTimelineColumns = database::record_columns<Timeline>();

Result<Timeline> map_timeline_row(const database::Row& row);

// `related_chapter_id` is written as null when absent.
void to_json(nlohmann::ordered_json& out, const Worldbuilding& entry);
void to_json(nlohmann::ordered_json& out, const Timeline& entry);

}  // namespace quarnelle
