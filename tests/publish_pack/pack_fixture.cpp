/*
 * Builds the works, films, shots and media tasks that the publish pack tests export, writing rows
 * by direct SQL and the files below the app's data directory. A test first makes a work and a
 * chapter, whose ids land in the project and chapter members that export_pack() sends, then adds
 * rows and files to them. Text is formatted into the SQL unescaped, so a value with a single quote
 * would break the statement.
 */
#include "pack_fixture.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace quarnelle::testing {

std::filesystem::path PackTest::data_file(std::string_view rel_path, std::string_view bytes) const {
  const std::filesystem::path file = app.data_dir() / rel_path;
  write_fixture_file(file, bytes);
  return file;
}

std::int64_t PackTest::add_film(std::int64_t project_id, std::int64_t chapter_id, std::string_view status,
                                std::string_view result_path, std::string_view updated_at) const {
  exec(fmt::format("INSERT INTO film_task (project_id, chapter_id, status, result_path, updated_at) "
                   "VALUES ({}, {}, '{}', '{}', '{}')",
                   project_id, chapter_id, status, result_path, updated_at));
  // The row was inserted just above, so the highest id is its own.
  return count("SELECT MAX(id) FROM film_task");
}

void PackTest::new_filmed_work(std::string_view title, std::string_view film_rel) {
  project = new_work(title);
  chapter = new_chapter(project, "第一章");
  data_file(film_rel, "film bytes");
  add_film(project, chapter, "done", film_rel, kFilmTime);
}

std::int64_t PackTest::add_shot(std::int64_t project_id, std::int64_t chapter_id, std::int64_t shot_no,
                                std::string_view source, std::string_view dialogue, std::string_view narration,
                                std::string_view updated_at) const {
  // The shot number also serves as the order index, so shots sort by number.
  exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, dialogue, narration, "
                   "source, updated_at) VALUES ({}, {}, {}, {}, '{}', '{}', '{}', '{}')",
                   project_id, chapter_id, shot_no, shot_no, dialogue, narration, source, updated_at));
  return count("SELECT MAX(id) FROM storyboard_shot");
}

// The provider id goes into the SQL without quotes, so it must be a number as text or NULL.
void PackTest::add_media_task(std::int64_t shot, std::string_view kind, std::string_view path,
                              std::string_view provider_id, std::string_view updated_at) const {
  exec(fmt::format("INSERT INTO media_task (shot_id, kind, provider_id, status, result_path, created_at, updated_at) "
                   "VALUES ({}, '{}', {}, 'done', '{}', '{}', '{}')",
                   shot, kind, provider_id, path, updated_at, updated_at));
}

std::vector<std::string> PackTest::dest_entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dest.path())) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order.
  std::ranges::sort(names);
  return names;
}

}  // namespace quarnelle::testing
