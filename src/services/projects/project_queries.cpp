#include "services/projects/project_queries.h"

#include <fmt/format.h>

#include "database/query_by_id.h"
#include "database/readable_rows.h"
#include "database/sql_exec.h"

namespace quarnelle {

namespace {

constexpr std::string_view kLiveProjectRest = "FROM project WHERE id = ?1 AND deleted_at IS NULL";

std::string work_in_words(const database::Statement& statement) {
  const std::optional<int> title = statement.column_index("title");
  return fmt::format("作品《{}》", title ? statement.column_text(*title) : std::string("?"));
}

}  // namespace

Result<std::optional<Project>> load_project_row(database::Connection& connection, std::int64_t project_id) {
  return database::load_row_by_id(connection, kProjectColumns, kLiveProjectRest, project_id,
                                  database::naming_unreadable_rows(map_project_row, work_in_words));
}

Result<std::optional<Project>> load_readable_project_row(database::Connection& connection, std::int64_t project_id) {
  return database::load_row_by_id(connection, kProjectColumns, kLiveProjectRest, project_id, map_readable_project_row);
}

Result<std::int64_t> insert_project_row(database::Connection& connection, const ProjectInput& in) {
  return insert_bound(connection,
                      "INSERT INTO project (title, genre, summary, word_goal, status, cover_path, art_style, "
                      "style_prompt, content_type, style_sample) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                      in.title, in.genre.value_or(""), in.summary.value_or(""), in.word_goal.value_or(0),
                      in.status.value_or("草稿"), in.cover_path, in.art_style.value_or(""),
                      in.style_prompt.value_or(""), in.content_type.value_or("novel"), in.style_sample.value_or(""));
}

}  // namespace quarnelle
