#include "services/chapters/chapter_queries.h"

#include <fmt/format.h>

#include "database/query_by_id.h"
#include "database/readable_rows.h"

namespace quarnelle {

namespace {

constexpr std::string_view kProjectChaptersRest =
    "FROM chapter WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";

// "作品《甲》的章节「第二章」" for the current chapter row, read as SQLite
// converts, so that a damaged title still names something; the work's title
// is read on the same connection.
std::string chapter_in_words(database::Connection& connection, const database::Statement& chapter) {
  auto column_text = [&](std::string_view name) {
    const std::optional<int> column = chapter.column_index(name);
    return column ? chapter.column_text(*column) : std::string("?");
  };
  std::string work = "?";
  if (const std::optional<int> project_column = chapter.column_index("project_id")) {
    auto statement = connection.prepare("SELECT CAST(title AS TEXT) FROM project WHERE id = ?1");
    if (statement && statement->bind(1, chapter.column_int64(*project_column)) && statement->step().value_or(false))
      work = statement->column_text(0);
  }
  return fmt::format("作品《{}》的章节「{}」", work, column_text("title"));
}

auto naming_chapter_rows(database::Connection& connection) {
  return database::naming_unreadable_rows(
      map_chapter_row, [&connection](const database::Statement& row) { return chapter_in_words(connection, row); });
}

}  // namespace

Result<std::optional<Chapter>> load_chapter_row(database::Connection& connection, std::int64_t chapter_id) {
  return database::load_row_by_id(connection, kChapterColumns, "FROM chapter WHERE id = ?1 AND deleted_at IS NULL",
                                  chapter_id, naming_chapter_rows(connection));
}

Result<std::vector<Chapter>> load_project_chapters(database::Connection& connection, std::int64_t project_id) {
  return database::load_rows_by_id(connection, kChapterColumns, kProjectChaptersRest, project_id,
                                   naming_chapter_rows(connection));
}

Result<std::vector<Chapter>> load_readable_project_chapters(database::Connection& connection, std::int64_t project_id) {
  return database::load_readable_rows_by_id(connection, "chapter", kChapterColumns, kProjectChaptersRest, project_id,
                                            map_readable_chapter_row);
}

}  // namespace quarnelle
