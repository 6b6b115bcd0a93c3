#include "services/storyboard/shot_queries.h"

#include <fmt/format.h>

#include "database/query_by_id.h"

namespace quarnelle {

Result<std::optional<StoryboardShot>> load_storyboard_shot(database::Connection& connection, std::int64_t shot_id) {
  return database::load_row_by_id(connection, kStoryboardShotColumns,
                                  "FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL", shot_id,
                                  map_storyboard_shot_row);
}

namespace {

constexpr std::string_view kChapterShotsRest =
    "FROM storyboard_shot WHERE chapter_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";

}  // namespace

Result<std::vector<StoryboardShot>> load_chapter_shots(database::Connection& connection, std::int64_t chapter_id) {
  return database::load_rows_by_id(connection, kStoryboardShotColumns, kChapterShotsRest, chapter_id,
                                   map_storyboard_shot_row);
}

Result<ChapterShotsReader> ChapterShotsReader::prepare(database::Connection& connection) {
  QN_TRY(auto statement, connection.prepare(fmt::format("SELECT {} {}", kStoryboardShotColumns, kChapterShotsRest)));
  return ChapterShotsReader(std::move(statement));
}

Result<std::vector<StoryboardShot>> ChapterShotsReader::load(std::int64_t chapter_id) {
  QN_CHECK(statement_.reset());
  QN_CHECK(statement_.bind(1, chapter_id));
  return database::collect_rows(statement_, map_storyboard_shot_row);
}

Result<std::vector<StoryboardShot>> load_readable_chapter_shots(database::Connection& connection,
                                                                std::int64_t chapter_id) {
  return database::load_readable_rows_by_id(connection, "storyboard_shot", kStoryboardShotColumns, kChapterShotsRest,
                                            chapter_id, map_storyboard_shot_row);
}

Result<std::optional<ShotImage>> load_shot_image(database::Connection& connection, std::int64_t image_id) {
  return database::load_row_by_id(connection, kShotImageColumns, "FROM shot_image WHERE id = ?1 AND deleted_at IS NULL",
                                  image_id, map_shot_image_row);
}

Result<std::vector<ShotImage>> load_shot_images(database::Connection& connection, std::int64_t shot_id) {
  return database::load_rows_by_id(connection, kShotImageColumns,
                                   "FROM shot_image WHERE shot_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", shot_id,
                                   map_shot_image_row);
}

Result<std::optional<ShotImage>> load_shot_image_by_path(database::Connection& connection, std::int64_t shot_id,
                                                         std::string_view path) {
  QN_TRY(auto statement,
         connection.prepare(fmt::format("SELECT {} FROM shot_image WHERE shot_id = ?1 AND path = ?2 AND deleted_at "
                                        "IS NULL ORDER BY id DESC LIMIT 1",
                                        kShotImageColumns)));
  QN_CHECK(statement.bind_all(shot_id, path));
  return database::first_row(statement, map_shot_image_row);
}

}  // namespace quarnelle
