#include "services/film/film_tasks.h"

#include <fmt/format.h>

#include "database/statement.h"

namespace quarnelle {

namespace {

Status execute(AppState& state, const char* sql, std::int64_t id, std::optional<std::string_view> text) {
  return state.db.with_lock([&](database::Connection& connection) -> Status {
    QN_TRY(auto statement, connection.prepare(sql));
    QN_CHECK(statement.bind(1, id));
    if (text) QN_CHECK(statement.bind(2, *text));
    QN_CHECK(statement.run());
    return {};
  });
}

Result<std::vector<FilmTask>> tasks_where(AppState& state, const std::string& condition, std::int64_t id) {
  return state.db.with_lock([&](database::Connection& connection) -> Result<std::vector<FilmTask>> {
    QN_TRY(auto statement, connection.prepare(fmt::format("SELECT {} FROM film_task WHERE {} ORDER BY id DESC",
                                                          kFilmTaskColumns, condition)));
    QN_CHECK(statement.bind(1, id));
    return database::collect_rows(statement, map_film_task_row);
  });
}

}  // namespace

Result<std::int64_t> insert_film_task(AppState& state, std::int64_t project_id, std::int64_t chapter_id) {
  return state.db.with_lock([&](database::Connection& connection) -> Result<std::int64_t> {
    QN_TRY(auto statement, connection.prepare(
                               "INSERT INTO film_task (project_id, chapter_id, status) VALUES (?1, ?2, 'pending')"));
    QN_CHECK(statement.bind(1, project_id));
    QN_CHECK(statement.bind(2, chapter_id));
    QN_CHECK(statement.run());
    return connection.last_insert_rowid();
  });
}

Result<std::int64_t> insert_variant_film_task(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                              std::int64_t variant_id) {
  return state.db.with_lock([&](database::Connection& connection) -> Result<std::int64_t> {
    QN_TRY(auto statement, connection.prepare("INSERT INTO film_task (project_id, chapter_id, status, variant_id) "
                                              "VALUES (?1, ?2, 'pending', ?3)"));
    QN_CHECK(statement.bind(1, project_id));
    QN_CHECK(statement.bind(2, chapter_id));
    QN_CHECK(statement.bind(3, variant_id));
    QN_CHECK(statement.run());
    return connection.last_insert_rowid();
  });
}

Status mark_film_task_running(AppState& state, std::int64_t task_id) {
  return execute(state,
                 "UPDATE film_task SET status = 'running', error = NULL, updated_at = datetime('now', 'localtime') "
                 "WHERE id = ?1",
                 task_id, std::nullopt);
}

Status fail_film_task(AppState& state, std::int64_t task_id, std::string_view error) {
  return execute(state,
                 "UPDATE film_task SET status = 'failed', error = ?2, updated_at = datetime('now', 'localtime') "
                 "WHERE id = ?1",
                 task_id, error);
}

Status complete_film_task(AppState& state, std::int64_t task_id, std::string_view result_path) {
  return execute(state,
                 "UPDATE film_task SET status = 'done', result_path = ?2, error = NULL, "
                 "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                 task_id, result_path);
}

Status set_film_task_fingerprint(AppState& state, std::int64_t task_id, std::string_view fingerprint) {
  return execute(state, "UPDATE film_task SET input_fingerprint = ?2 WHERE id = ?1", task_id, fingerprint);
}

Result<std::vector<FilmTask>> find_latest_chapter_film(AppState& state, std::int64_t chapter_id) {
  return tasks_where(state, "chapter_id = ?1 AND variant_id IS NULL", chapter_id);
}

Result<std::vector<FilmTask>> list_variant_film_tasks(AppState& state, std::int64_t variant_id) {
  return tasks_where(state, "variant_id = ?1", variant_id);
}

}  // namespace quarnelle
