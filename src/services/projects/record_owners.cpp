/*
 * Answers which work, chapter or shot a record hangs on, by one query on the record's own row.
 * Most lookups go through a shared helper that selects a single integer; the shot lookup reads two
 * columns and so maps its row itself. A missing row is an empty optional, kept apart from a
 * database error.
 */
#include "services/projects/record_owners.h"

#include <string_view>

#include "database/query_by_id.h"
#include "database/row_reader.h"

namespace quarnelle {
namespace {

// The one integer `rest` selects for the id; none without a row.
Result<std::optional<std::int64_t>> owner_of(database::Database& db, std::string_view column, std::string_view rest,
                                             std::int64_t id) {
  // `column` and `rest` become SQL text, so they must be fixed strings as in the calls below; the
  // id alone is a bound value, ?1.
  return db.with_lock([&](database::Connection& c) {
    return database::load_row_by_id(
        c, column, rest, id, [](const database::Row& row) { return database::single_column<std::int64_t>(row); });
  });
}

}  // namespace

Result<bool> live_project_exists(database::Database& db, std::int64_t project_id) {
  // The id is selected merely to have a column to read; whether a row came back is the answer.
  QN_TRY(auto found, owner_of(db, "id", "FROM project WHERE id = ?1 AND deleted_at IS NULL", project_id));
  return found.has_value();
}

Result<std::optional<std::int64_t>> live_chapter_work(database::Database& db, std::int64_t chapter_id) {
  // Checks the chapter's own `deleted_at` and not the work's, so a live chapter of a binned work
  // still answers; `live_project_exists` tests the work.
  return owner_of(db, "project_id", "FROM chapter WHERE id = ?1 AND deleted_at IS NULL", chapter_id);
}

Result<std::optional<ShotPlace>> live_shot_place(database::Database& db, std::int64_t shot_id) {
  return db.with_lock([&](database::Connection& c) {
    return database::load_row_by_id(c, "project_id, chapter_id",
                                    "FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL", shot_id,
                                    [](const database::Row& row) -> Result<ShotPlace> {
                                      ShotPlace place;
                                      // Columns are read by position, so this order must match the
                                      // select list above; swapped, the two integers would still
                                      // read without an error.
                                      QN_CHECK(database::RowReader(row).read(place.project_id, place.chapter_id));
                                      return place;
                                    });
  });
}

Result<std::optional<std::int64_t>> live_character_work(database::Database& db, std::int64_t character_id) {
  return owner_of(db, "project_id", "FROM character WHERE id = ?1 AND deleted_at IS NULL", character_id);
}

Result<std::optional<std::int64_t>> live_worldbuilding_work(database::Database& db, std::int64_t entry_id) {
  return owner_of(db, "project_id", "FROM worldbuilding WHERE id = ?1 AND deleted_at IS NULL", entry_id);
}

Result<std::optional<std::int64_t>> live_timeline_work(database::Database& db, std::int64_t event_id) {
  return owner_of(db, "project_id", "FROM timeline WHERE id = ?1 AND deleted_at IS NULL", event_id);
}

Result<std::optional<std::int64_t>> chapter_version_chapter(database::Database& db, std::int64_t version_id) {
  // Gives the chapter, not the work; `live_chapter_work` takes it the rest of the way.
  return owner_of(db, "chapter_id", "FROM chapter_version WHERE id = ?1", version_id);
}

Result<std::optional<std::int64_t>> live_shot_image_shot(database::Database& db, std::int64_t image_id) {
  // Likewise one step: the shot found here can go to `live_shot_place` for its work and chapter.
  return owner_of(db, "shot_id", "FROM shot_image WHERE id = ?1 AND deleted_at IS NULL", image_id);
}

}  // namespace quarnelle
