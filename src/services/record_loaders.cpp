/*
 * Reads the live rows of a work, a chapter, a shot or a product, inserts new works and works out
 * the next place in an ordered table. The loaders hand a column list, the rest of a SELECT and a
 * row mapper to two shared templates, which take the database lock and bind the id as ?1. The
 * functions that take a Connection run under a lock already held, so insert_project is just a
 * locked wrapper around insert_project_row.
 */
#include "services/record_loaders.h"

#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "shared/unicode.h"

namespace quarnelle {
// A soft-deleted work reads the same as a missing one: both give an empty optional, while a failed
// query gives an error.
Result<std::optional<Project>> load_project_row(AppState& state, std::int64_t project_id) {
  return load_row_by_id(state, kProjectColumns, "FROM project WHERE id = ?1 AND deleted_at IS NULL", project_id,
                     map_project_row);
}

// Chapters may share an order_index; the id then settles the tie, so repeated reads keep one
// order. An unknown project gives an empty list, not an error.
Result<std::vector<Chapter>> load_project_chapters(AppState& state, std::int64_t project_id) {
  return load_rows_by_id(state, kChapterColumns,
                   "FROM chapter WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC",
                   project_id, map_chapter_row);
}

Result<std::vector<Character>> load_project_characters(AppState& state, std::int64_t project_id) {
  return load_rows_by_id(state, kCharacterColumns,
                   "FROM character WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", project_id,
                   map_character_row);
}

Result<std::vector<Worldbuilding>> load_project_worldbuilding(AppState& state, std::int64_t project_id) {
  return load_rows_by_id(state, kWorldbuildingColumns,
                   "FROM worldbuilding WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", project_id,
                   map_worldbuilding_row);
}

Result<std::vector<Timeline>> load_project_timeline(AppState& state, std::int64_t project_id) {
  return load_rows_by_id(state, kTimelineColumns,
                   "FROM timeline WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC",
                   project_id, map_timeline_row);
}

Result<std::vector<FilmVariant>> load_project_film_variants(AppState& state, std::int64_t project_id) {
  return load_rows_by_id(state, kFilmVariantColumns,
                   "FROM film_variant WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id", project_id,
                   map_film_variant_row);
}

Result<std::vector<StoryboardShot>> load_chapter_shots(AppState& state, std::int64_t chapter_id) {
  return load_rows_by_id(state, kStoryboardShotColumns,
                   "FROM storyboard_shot WHERE chapter_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC",
                   chapter_id, map_storyboard_shot_row);
}

Result<std::vector<ShotImage>> load_shot_images(AppState& state, std::int64_t shot_id) {
  return load_rows_by_id(state, kShotImageColumns,
                   "FROM shot_image WHERE shot_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", shot_id,
                   map_shot_image_row);
}

Result<std::optional<Product>> load_product_row(AppState& state, std::int64_t product_id) {
  return load_row_by_id(state, kProductColumns, "FROM product WHERE id = ?1 AND deleted_at IS NULL", product_id,
                     map_product_row);
}

Result<std::vector<ProductPoint>> load_product_points(AppState& state, std::int64_t product_id) {
  return load_rows_by_id(state, kProductPointColumns,
                   "FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC",
                   product_id, map_product_point_row);
}

Result<std::vector<ComplianceIgnore>> load_compliance_ignores(AppState& state, std::int64_t project_id) {
  return load_rows_by_id(state, kComplianceIgnoreColumns,
                   "FROM compliance_ignore WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", project_id,
                   map_compliance_ignore_row);
}

Result<std::int64_t> order_index_or_next(database::Connection& c, std::string_view table, std::int64_t project_id,
                                         std::optional<std::int64_t> given) {
  // A given index is used as it stands, even when another row already has it; no other row is
  // shifted.
  if (given) return *given;
  // An SQL parameter cannot stand for a table name, so the name is formatted into the text. Live
  // indexes 0, 1 and 4 give 5, since gaps are not filled; with no live row MAX is NULL, COALESCE
  // turns it into -1 and the answer is 0.
  QN_TRY(auto next, c.prepare(fmt::format("SELECT COALESCE(MAX(order_index), -1) + 1 FROM {} "
                                          "WHERE project_id = ?1 AND deleted_at IS NULL",
                                          table)));
  QN_CHECK(next.bind(1, project_id));
  // An aggregate without GROUP BY yields exactly one row even when nothing matches, so one step is
  // enough before reading it.
  QN_CHECK(next.step());
  return database::single_column<std::int64_t>(next.row());
}

Result<std::int64_t> insert_project_row(database::Connection& c, const ProjectInput& in) {
  // Defaults replace absent fields only: a status given as an empty string is stored empty, not as
  // the default. The ten values are matched to the columns by position, so both lists must change
  // together.
  return insert_bound(c,
                      "INSERT INTO project (title, genre, summary, word_goal, status, cover_path, art_style, "
                      "style_prompt, content_type, style_sample) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                      in.title, in.genre.value_or(""), in.summary.value_or(""), in.word_goal.value_or(0),
                      in.status.value_or("草稿"), in.cover_path, in.art_style.value_or(""),
                      in.style_prompt.value_or(""), in.content_type.value_or("novel"), in.style_sample.value_or(""));
}

Result<std::int64_t> insert_project(AppState& state, const ProjectInput& input) {
  return state.db.with_lock(
      [&](database::Connection& c) -> Result<std::int64_t> { return insert_project_row(c, input); });
}

// Trimming comes before the test, so text made only of white space counts as empty. The result is
// an owned copy and does not depend on the caller's buffer.
std::optional<std::string> non_empty_trimmed(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace quarnelle
