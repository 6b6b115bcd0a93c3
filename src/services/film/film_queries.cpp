#include "services/film/film_queries.h"

#include <fmt/format.h>

#include "database/statement.h"

namespace quarnelle {

Result<std::optional<FilmVariant>> load_film_variant(database::Connection& connection, std::int64_t variant_id) {
  QN_TRY(auto statement, connection.prepare(fmt::format(
                             "SELECT {} FROM film_variant WHERE id = ?1 AND deleted_at IS NULL", kFilmVariantColumns)));
  QN_CHECK(statement.bind(1, variant_id));
  return database::first_row(statement, map_film_variant_row);
}

Result<std::optional<FilmTask>> load_film_task(database::Connection& connection, std::int64_t task_id) {
  QN_TRY(auto statement,
         connection.prepare(fmt::format("SELECT {} FROM film_task WHERE id = ?1", kFilmTaskColumns)));
  QN_CHECK(statement.bind(1, task_id));
  return database::first_row(statement, map_film_task_row);
}

Result<std::vector<FilmTask>> list_chapter_film_tasks(database::Connection& connection, std::int64_t chapter_id) {
  QN_TRY(auto statement, connection.prepare(fmt::format(
                             "SELECT {} FROM film_task WHERE chapter_id = ?1 ORDER BY id DESC", kFilmTaskColumns)));
  QN_CHECK(statement.bind(1, chapter_id));
  return database::collect_rows(statement, map_film_task_row);
}

}  // namespace quarnelle
