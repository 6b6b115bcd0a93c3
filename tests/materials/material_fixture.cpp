/*
 * Builds the test data through the app's own commands, so materials, works and shots pass the same
 * checks as a user's. A file is first written to a temporary source folder, then brought in by
 * material_add and, if fields are given, described by material_update. new_material_work has to
 * run before new_shot, which reads the ids it stores. The read helpers load shots and tasks back
 * from the app's state for comparison as JSON.
 */
#include "material_fixture.h"

#include <fstream>

#include "database/sql_exec.h"

namespace quarnelle::testing {

std::filesystem::path MaterialTest::source_file(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = sources.path() / std::filesystem::path(name);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  EXPECT_TRUE(out.good()) << file;
  return file;
}

ojson MaterialTest::add(std::string_view name, std::string_view bytes) const {
  return ok("material_add", {{"srcPath", source_file(name, bytes).string()}});
}

std::int64_t MaterialTest::new_product(std::string_view name) const {
  auto id = insert_locked(app.state().db, "INSERT INTO product (name) VALUES (?1)", name);
  // A failed insert is reported without stopping the test; the caller then gets -1.
  EXPECT_TRUE(id);
  return id ? *id : -1;
}

}  // namespace quarnelle::testing

#include "services/media_tasks/media_tasks.h"
#include "services/storyboard/shot_queries.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {

void MaterialWorkTest::new_material_work(std::string_view content_type, std::string_view title) {
  work_ = ok("create_project", {{"input", {{"title", title}, {"content_type", content_type}}}}).get<std::int64_t>();
  chapter_ = new_chapter(work_, "第一章");
}

std::int64_t MaterialWorkTest::new_shot(ojson fields) const {
  // The current work and chapter overwrite any such ids the caller passed in.
  fields["project_id"] = work_;
  fields["chapter_id"] = chapter_;
  return ok("create_storyboard_shot", {{"input", fields}}).get<std::int64_t>();
}

ojson MaterialWorkTest::picture_material(std::string_view title, ojson input, bool broken) const {
  // The broken file still has to pass material_add, since add() expects success; its fault shows
  // only when the picture is used.
  const std::string bytes =
      broken ? padded(png_claiming_size(4000, 4000), 2048) : encode_fixture(busy_picture(48, 48), PictureFormat::Png);
  ojson item = add(std::string(title) + ".png", bytes);
  if (!input.empty()) {
    ok("material_update", {{"id", item["id"]}, {"input", input}});
  }
  // This is the item as material_add returned it, so changes made by material_update are not in
  // it.
  return item;
}

ojson MaterialWorkTest::clip_material(std::string_view title, ojson input) const {
  ojson item = add(std::string(title) + ".mp4", "not really a clip");
  if (!input.empty()) {
    ok("material_update", {{"id", item["id"]}, {"input", input}});
  }
  return item;
}

ojson MaterialWorkTest::shot(std::int64_t id) const {
  auto loaded = app.state().db.with_lock(load_storyboard_shot, id);
  // Checks both that the load succeeded and that a row was found.
  EXPECT_TRUE(loaded && *loaded) << id;
  if (!loaded || !*loaded) return nullptr;
  return ojson(**loaded);
}

ojson MaterialWorkTest::newest_video_task(std::int64_t shot_id) const {
  auto tasks = list_media_tasks_for_shot(app.state(), shot_id, "video");
  EXPECT_TRUE(tasks);
  // Having no task is a normal answer and gives null; only a failed query fails the test.
  if (!tasks || tasks->empty()) return nullptr;
  return ojson(tasks->front());
}

}  // namespace quarnelle::testing
