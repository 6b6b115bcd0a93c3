/*
 * Reads story-bible rows through the shared by-id loaders: each function supplies a column list, a
 * FROM clause with its filter and order, and the mapper for that record. The column list and the
 * mapper must belong to the same record, and ?1 is the single bound id.
 */
#include "services/story_bible/story_bible_queries.h"

#include "database/query_by_id.h"

namespace quarnelle {

// A soft-deleted card gives none, just like an id that does not exist.
Result<std::optional<Character>> load_character(database::Connection& connection, std::int64_t character_id) {
  return database::load_row_by_id(connection, kCharacterColumns,
                                  "FROM character WHERE id = ?1 AND deleted_at IS NULL", character_id,
                                  map_character_row);
}

Result<std::vector<Character>> load_project_characters(database::Connection& connection, std::int64_t project_id) {
  return database::load_rows_by_id(connection, kCharacterColumns,
                                   "FROM character WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC",
                                   project_id, map_character_row);
}

Result<std::vector<Worldbuilding>> load_project_worldbuilding(database::Connection& connection,
                                                              std::int64_t project_id) {
  return database::load_rows_by_id(connection, kWorldbuildingColumns,
                                   "FROM worldbuilding WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC",
                                   project_id, map_worldbuilding_row);
}

Result<std::vector<Timeline>> load_project_timeline(database::Connection& connection, std::int64_t project_id) {
  // The id settles equal positions, keeping the order stable: ids 5, 6, 7 with order_index 2, 1, 2
  // come back as 6, 5, 7.
  return database::load_rows_by_id(
      connection, kTimelineColumns,
      "FROM timeline WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC", project_id,
      map_timeline_row);
}

}  // namespace quarnelle
