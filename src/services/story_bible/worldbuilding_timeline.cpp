/*
 * Stores a work's terms and timeline events in two tables along the same path. A create refuses a
 * blank required text, then the insert takes the database lock and hands its connection to the row
 * insert, which does no such check. Updates replace a row's texts by id, while edits write just
 * the columns given. Deleting sets deleted_at and keeps the row, so updates and deletes match rows
 * where it is still NULL.
 */
#include "services/story_bible/worldbuilding_timeline.h"

#include <limits>

#include <fmt/format.h>

#include "services/projects/chapter_membership.h"
#include "database/live_row_update.h"
#include "database/query_by_id.h"
#include "database/sql_exec.h"
#include "services/story_bible/story_bible_queries.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// Fills in for an absent category in the insert and the full update; a partial edit leaves the
// stored category instead.
constexpr std::string_view kDefaultCategory = "设定";

Status require_term(std::string_view term) {
  if (is_blank(term)) return fail(AppError::invalid_input("词条名不能为空"));
  return {};
}

Status require_event(std::string_view event) {
  if (is_blank(event)) return fail(AppError::invalid_input("事件内容不能为空"));
  return {};
}

AppError term_not_found(std::int64_t id) { return AppError::not_found(fmt::format("词条 '{}' 不存在", id)); }
AppError event_not_found(std::int64_t id) { return AppError::not_found(fmt::format("时间线条目 '{}' 不存在", id)); }

}  // namespace

Result<std::vector<Worldbuilding>> list_worldbuilding(database::Database& db, std::int64_t project_id) {
  return db.with_lock(load_project_worldbuilding, project_id);
}

Result<std::vector<Timeline>> list_timeline(database::Database& db, std::int64_t project_id) {
  return db.with_lock(load_project_timeline, project_id);
}

Result<std::int64_t> create_worldbuilding(AppState& state, const WorldbuildingInput& input) {
  QN_CHECK(require_term(input.term));
  return insert_worldbuilding(state, input);
}

Result<std::int64_t> insert_worldbuilding(AppState& state, const WorldbuildingInput& input) {
  return state.db.with_lock(
      [&](database::Connection& c) -> Result<std::int64_t> { return insert_worldbuilding_row(c, input); });
}

// Expects a term already checked by the caller, since a blank one would be stored here. An absent
// description is stored as empty text.
Result<std::int64_t> insert_worldbuilding_row(database::Connection& connection, const WorldbuildingInput& input) {
  return insert_bound(connection,
                      "INSERT INTO worldbuilding (project_id, category, term, description) VALUES (?1, ?2, ?3, ?4)",
                      input.project_id, input.category.value_or(std::string(kDefaultCategory)), input.term,
                      input.description.value_or(""));
}

Status update_worldbuilding(AppState& state, std::int64_t id, const WorldbuildingInput& input) {
  QN_CHECK(require_term(input.term));
  // The parameters are numbered, so id comes first in the list although ?1 stands last in the SQL.
  // A deleted id matches no row and gives the not-found error, so an update cannot bring a term
  // back.
  return execute_expecting_change(state.db, term_not_found(id),
                                  "UPDATE worldbuilding SET category = ?2, term = ?3, description = ?4, "
                                  "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                  id, input.category.value_or(std::string(kDefaultCategory)), input.term,
                                  input.description.value_or(""));
}

Result<bool> edit_worldbuilding(AppState& state, std::int64_t id, std::int64_t project_id,
                                const WorldbuildingEdit& edit) {
  // An absent term needs no test because the stored one stays.
  if (edit.term) QN_CHECK(require_term(*edit.term));
  database::LiveRowUpdate update("worldbuilding");
  update.set_given("category", edit.category);
  update.set_given("term", edit.term);
  update.set_given("description", edit.description);
  update.within_project(project_id);
  return update.run(state.db, id);
}

Status delete_worldbuilding(AppState& state, std::int64_t id) {
  // A second delete of the same id matches nothing: it answers not found and the first deletion
  // time stays.
  return execute_expecting_change(state.db, term_not_found(id),
                                  "UPDATE worldbuilding SET deleted_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  id);
}

Result<std::int64_t> create_timeline(AppState& state, const TimelineInput& input) {
  QN_CHECK(require_event(input.event));
  return insert_timeline(state, input);
}

Result<std::int64_t> insert_timeline(AppState& state, const TimelineInput& input) {
  return state.db.with_lock(
      [&](database::Connection& c) -> Result<std::int64_t> { return insert_timeline_row(c, input); });
}

Result<std::int64_t> insert_timeline_row(database::Connection& connection, const TimelineInput& input) {
  // Settled before the INSERT and on the same connection; if the lock were released between the
  // two, another append could take the same position. A failure here returns before any row is
  // written.
  QN_TRY(std::int64_t order_index,
         database::order_index_or_next(connection, "timeline", input.project_id, input.order_index));
  return insert_bound(connection,
                      "INSERT INTO timeline (project_id, time_label, event, related_chapter_id, order_index) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      input.project_id, input.time_label, input.event, input.related_chapter_id, order_index);
}

Status update_timeline(AppState& state, std::int64_t id, const TimelineInput& input) {
  QN_CHECK(require_event(input.event));
  // COALESCE keeps the stored position when no index is sent: a row at 7 stays at 7, and moves to
  // 3 when 3 is sent. The chapter reference has no such fallback, so leaving it out clears the
  // link.
  return execute_expecting_change(state.db, event_not_found(id),
                                  "UPDATE timeline SET time_label = ?2, event = ?3, related_chapter_id = ?4, "
                                  "order_index = COALESCE(?5, order_index), updated_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  id, input.time_label, input.event, input.related_chapter_id, input.order_index);
}

Result<bool> edit_timeline(AppState& state, std::int64_t id, std::int64_t project_id, const TimelineEdit& edit) {
  if (edit.event) QN_CHECK(require_event(*edit.event));
  database::LiveRowUpdate update("timeline");
  update.set_given("time_label", edit.time_label);
  update.set_given("event", edit.event);
  // Absent means unchanged here, so unlike update_timeline this path cannot clear a chapter
  // reference.
  update.set_given("related_chapter_id", edit.related_chapter_id);
  update.set_given("order_index", edit.order_index);
  update.within_project(project_id);
  return update.run(state.db, id);
}

Status delete_timeline(AppState& state, std::int64_t id) {
  // The other events keep their order_index, so a delete leaves a gap in the numbering.
  return execute_expecting_change(state.db, event_not_found(id),
                                  "UPDATE timeline SET deleted_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  id);
}

Status parse_related_chapter_arg(AppState& state, std::int64_t project_id, const nlohmann::ordered_json& args) {
  // Arguments that are not an object end up as end(), so the test below treats them like a missing
  // member.
  const auto member = args.is_object() ? args.find("relatedChapterId") : args.end();
  if (member == args.end() || !(member->is_number_integer() || member->is_number_unsigned())) return {};
  // A value above 9223372036854775807 would turn negative in the signed read below and name a
  // wrong chapter, so 9223372036854775808 is treated as absent and passes without a look-up.
  if (member->is_number_unsigned() &&
      member->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return {};
  }
  return ensure_chapter_in_project(state, project_id, member->get<std::int64_t>());
}

}  // namespace quarnelle
