/*
 * Gives the storyboard tests their shared steps for creating shots, reading them back and
 * arranging pictures. Shots are created and listed through the app's commands, so those paths run
 * as they do for a caller. Pictures, candidates and products are written straight to the database,
 * which lets a test set up states without running the feature that produces them. Both ways use
 * the same app, and work_ and chapter_ are the defaults for new shots.
 */
#include "storyboard_fixture.h"

#include <fstream>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "services/storyboard/shot_queries.h"

namespace quarnelle::testing {

// Takes the fields by value so that it can add the two ids. A key that is present stays as given,
// even if it is null.
std::int64_t StoryboardTest::new_shot(ojson fields) const {
  if (!fields.contains("project_id")) fields["project_id"] = work_;
  if (!fields.contains("chapter_id")) fields["chapter_id"] = chapter_;
  return ok("create_storyboard_shot", {{"input", fields}}).get<std::int64_t>();
}

ojson StoryboardTest::shot(std::int64_t id) const {
  auto loaded = app.state().db.with_lock(load_storyboard_shot, id);
  EXPECT_TRUE(loaded) << id;
  // A failed load and a missing shot both return null, but only the failed load fails the test
  // here.
  if (!loaded || !*loaded) return nullptr;
  return ojson(**loaded);
}

std::vector<std::int64_t> StoryboardTest::listed_ids(std::int64_t chapter_id) const {
  std::vector<std::int64_t> ids;
  for (const auto& listed : ok("list_storyboard_shots", {{"chapterId", chapter_id}})) {
    ids.push_back(listed["id"].get<std::int64_t>());
  }
  return ids;
}

// Only the size matters to the caller, as the content is just that many 'x' bytes. An existing
// file is overwritten.
void StoryboardTest::put_file(std::string_view relative, std::size_t size) const {
  const std::filesystem::path file = app.data_dir() / std::filesystem::path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << std::string(size, 'x');
  ASSERT_TRUE(out.good()) << file;
}

// Sets all three columns at once, so leaving out the seed replaces an earlier one. Exactly one row
// must change, which catches a wrong shot id.
void StoryboardTest::set_picture(std::int64_t shot_id, std::optional<std::string> path, std::string_view status,
                                 std::optional<std::string> seed) const {
  auto changed = execute_locked(app.state().db,
                                "UPDATE storyboard_shot SET image_path = ?2, status = ?3, seed = ?4 WHERE id = ?1",
                                shot_id, path, status, seed);
  ASSERT_TRUE(changed && *changed == 1) << shot_id;
}

// Adds only the candidate row. The shot's current picture stays unchanged until set_picture is
// called. On failure it returns -1.
std::int64_t StoryboardTest::add_candidate(std::int64_t shot_id, std::string_view path, std::string_view source,
                                           std::optional<std::string> seed) const {
  auto id = insert_locked(app.state().db,
                          "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed) "
                          "VALUES (?1, ?2, ?3, '', ?4)",
                          shot_id, path, source, seed);
  EXPECT_TRUE(id) << path;
  return id ? *id : -1;
}

// The order matters: the point needs the product's id, and the work is then linked to that
// product. Returns the id of the point, not of the product.
std::int64_t StoryboardTest::bind_product_with_point(std::int64_t work) const {
  auto product = insert_locked(app.state().db, "INSERT INTO product (name) VALUES ('保温杯')");
  EXPECT_TRUE(product);
  auto point = insert_locked(app.state().db, "INSERT INTO product_point (product_id, text) VALUES (?1, '保温12小时')",
                             *product);
  EXPECT_TRUE(point);
  exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", *product, work));
  return *point;
}

}  // namespace quarnelle::testing
