#pragma once
// Worldbuilding terms and timeline events of a work's story bible (their
// loaders are story_bible_queries.h). Required texts are tested blank after
// trimming and stored as sent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "database/database.h"
#include "services/story_bible/story_bible_records.h"
#include "services/story_bible/story_bible_inputs.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// The work's live terms by id.
Result<std::vector<Worldbuilding>> list_worldbuilding(database::Database& db, std::int64_t project_id);
// The work's live events by order_index, then id.
Result<std::vector<Timeline>> list_timeline(database::Database& db, std::int64_t project_id);

// Refuses a blank term ("词条名不能为空"). An absent category is stored as
// "设定", an empty one stays empty.
Result<std::int64_t> create_worldbuilding(AppState& state, const WorldbuildingInput& input);
Result<std::int64_t> insert_worldbuilding(AppState& state, const WorldbuildingInput& input);
// The insert on a connection whose lock the caller holds (inside an import's transaction).
Result<std::int64_t> insert_worldbuilding_row(database::Connection& connection, const WorldbuildingInput& input);
// Replaces category (absent: "设定"), term and description. NotFound "词条 '{}' 不存在".
Status update_worldbuilding(AppState& state, std::int64_t id, const WorldbuildingInput& input);
Status delete_worldbuilding(AppState& state, std::int64_t id);

// The columns one edit of a term names; each absent one keeps what is stored.
struct WorldbuildingEdit {
  std::optional<std::string> category;
  std::optional<std::string> term;
  std::optional<std::string> description;
};

}  // namespace quarnelle

// Read only from the update_worldbuilding tool's arguments.
QN_RECORD_FIELDS(quarnelle::WorldbuildingEdit, field("category", &R::category), field("term", &R::term),
                 field("description", &R::description));

namespace quarnelle {

// Writes the given columns of the work's term only, in one statement. A given
// term that is blank is refused ("词条名不能为空"). False when the work has no
// live term of that id.
Result<bool> edit_worldbuilding(AppState& state, std::int64_t id, std::int64_t project_id,
                                const WorldbuildingEdit& edit);

// Refuses a blank event ("事件内容不能为空"). Without an order index the event is
// appended after the work's last live event, under one holding of the lock so
// that concurrent appends get distinct positions.
Result<std::int64_t> create_timeline(AppState& state, const TimelineInput& input);
Result<std::int64_t> insert_timeline(AppState& state, const TimelineInput& input);
// The insert on a connection whose lock the caller holds (inside an import's transaction).
Result<std::int64_t> insert_timeline_row(database::Connection& connection, const TimelineInput& input);
// Replaces label, event and chapter reference (absent: none); an absent order
// index keeps the position. NotFound "时间线条目 '{}' 不存在".
Status update_timeline(AppState& state, std::int64_t id, const TimelineInput& input);
Status delete_timeline(AppState& state, std::int64_t id);

// The columns one edit of an event names; each absent one keeps what is stored.
struct TimelineEdit {
  std::optional<std::string> time_label;
  std::optional<std::string> event;
  std::optional<std::int64_t> related_chapter_id;
  std::optional<std::int64_t> order_index;
};

}  // namespace quarnelle

// Read only from the update_timeline tool's arguments.
QN_RECORD_FIELDS(quarnelle::TimelineEdit, field("time_label", &R::time_label), field("event", &R::event),
                 field("related_chapter_id", &R::related_chapter_id), field("order_index", &R::order_index));

namespace quarnelle {

// Writes the given columns of the work's event only, in one statement. A given
// event that is blank is refused ("事件内容不能为空"); the chapter is not checked.
// False when the work has no live event of that id.
Result<bool> edit_timeline(AppState& state, std::int64_t id, std::int64_t project_id, const TimelineEdit& edit);

// The local RPC's check of `relatedChapterId` (an integer that fits 64 bits;
// anything else counts as absent): a present chapter must be live and belong to
// the live work `project_id`.
Status parse_related_chapter_arg(AppState& state, std::int64_t project_id, const nlohmann::ordered_json& args);

}  // namespace quarnelle
