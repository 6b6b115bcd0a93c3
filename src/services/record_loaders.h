#pragma once
// The one way each record of a work is read: one SELECT with one bound id under
// a short holding of the database lock, live rows only (`deleted_at IS NULL`
// on the rows returned, not on their parent), in a fixed order. Also the
// project insert every way of creating a work goes through.
//
// Several loaders called one after another each take the lock on their own, so
// the records may come from different moments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/state.h"
#include <fmt/format.h>

#include "database/connection.h"
#include "services/film/film_records.h"
#include "services/products/product_records.h"
#include "services/projects/project_records.h"
#include "services/storyboard/storyboard_records.h"
#include "database/statement.h"
#include "services/compliance/compliance_ignore_record.h"
#include "services/projects/project_input.h"
#include "services/story_bible/story_bible_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// SELECT <columns> <rest> with ?1 bound to `id`, every row mapped.
template <class Mapper>
auto load_rows_by_id(AppState& state, std::string_view columns, std::string_view rest, std::int64_t id,
                     Mapper mapper) {
  using Record = typename std::invoke_result_t<Mapper, const database::Row&>::value_type;
  return state.db.with_lock([&](database::Connection& c) -> Result<std::vector<Record>> {
    QN_TRY(auto st, c.prepare(fmt::format("SELECT {} {}", columns, rest)));
    QN_CHECK(st.bind(1, id));
    return database::collect_rows(st, mapper);
  });
}

// SELECT <columns> <rest> with ?1 bound to `id`, the first row mapped.
template <class Mapper>
auto load_row_by_id(AppState& state, std::string_view columns, std::string_view rest, std::int64_t id,
                    Mapper mapper) {
  using Record = typename std::invoke_result_t<Mapper, const database::Row&>::value_type;
  return state.db.with_lock([&](database::Connection& c) -> Result<std::optional<Record>> {
    QN_TRY(auto st, c.prepare(fmt::format("SELECT {} {}", columns, rest)));
    QN_CHECK(st.bind(1, id));
    return database::first_row(st, mapper);
  });
}

// None when no live project has the id; callers choose their NotFound text.
Result<std::optional<Project>> load_project_row(AppState& state, std::int64_t project_id);

// By order_index, then id.
Result<std::vector<Chapter>> load_project_chapters(AppState& state, std::int64_t project_id);
// By id.
Result<std::vector<Character>> load_project_characters(AppState& state, std::int64_t project_id);
// By id.
Result<std::vector<Worldbuilding>> load_project_worldbuilding(AppState& state, std::int64_t project_id);
// By order_index, then id.
Result<std::vector<Timeline>> load_project_timeline(AppState& state, std::int64_t project_id);

// By id.
Result<std::vector<FilmVariant>> load_project_film_variants(AppState& state, std::int64_t project_id);
// The shots of a chapter, by order_index, then id.
Result<std::vector<StoryboardShot>> load_chapter_shots(AppState& state, std::int64_t chapter_id);
// The image candidates of a shot, by id.
Result<std::vector<ShotImage>> load_shot_images(AppState& state, std::int64_t shot_id);
// None when no live product has the id.
Result<std::optional<Product>> load_product_row(AppState& state, std::int64_t product_id);
// By order_index, then id.
Result<std::vector<ProductPoint>> load_product_points(AppState& state, std::int64_t product_id);
// By id.
Result<std::vector<ComplianceIgnore>> load_compliance_ignores(AppState& state, std::int64_t project_id);

// Inserts a work with the defaults filled in (genre, summary, art style, style
// prompt and sample empty, word goal 0, status "草稿", content type "novel",
// no cover); checks nothing. Answers the new id.
Result<std::int64_t> insert_project(AppState& state, const ProjectInput& input);
// The same on a connection whose lock the caller holds (inside a transaction).
Result<std::int64_t> insert_project_row(database::Connection& connection, const ProjectInput& input);

// `given`, or the place after the last live row of the work in `table` (one
// of the services' table names, never outside input). Lock held by the caller.
Result<std::int64_t> order_index_or_next(database::Connection& connection, std::string_view table,
                                         std::int64_t project_id, std::optional<std::int64_t> given);

// The text trimmed of white space, or none when nothing is left.
std::optional<std::string> non_empty_trimmed(std::string_view text);

}  // namespace quarnelle
