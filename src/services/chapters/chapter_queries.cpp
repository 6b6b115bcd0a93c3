#include "services/chapters/chapter_queries.h"

#include "database/query_by_id.h"

namespace quarnelle {

Result<std::optional<Chapter>> load_chapter_row(database::Connection& connection, std::int64_t chapter_id) {
  return database::load_row_by_id(connection, kChapterColumns, "FROM chapter WHERE id = ?1 AND deleted_at IS NULL",
                                  chapter_id, map_chapter_row);
}

namespace {

constexpr std::string_view kProjectChaptersRest =
    "FROM chapter WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";

}  // namespace

Result<std::vector<Chapter>> load_project_chapters(database::Connection& connection, std::int64_t project_id) {
  return database::load_rows_by_id(connection, kChapterColumns, kProjectChaptersRest, project_id, map_chapter_row);
}

Result<std::vector<Chapter>> load_readable_project_chapters(database::Connection& connection, std::int64_t project_id) {
  return database::load_readable_rows_by_id(connection, "chapter", kChapterColumns, kProjectChaptersRest, project_id,
                                            map_chapter_row);
}

}  // namespace quarnelle
