#include "media_fixture.h"

#include <thread>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {

SetupOptions quick_video_polls(int max_polls) {
  SetupOptions options;
  options.video_poll = VideoPollPacing{std::chrono::milliseconds(1), max_polls};
  return options;
}

std::int64_t MediaTest::new_shot(ojson fields, bool with_picture) const {
  fields["project_id"] = work_;
  fields["chapter_id"] = chapter_;
  const auto id = ok("create_storyboard_shot", {{"input", fields}}).get<std::int64_t>();
  if (with_picture) {
    const std::string path = fmt::format("storyboard_images/{}/{}/shot_{}.png", work_, chapter_, id);
    write_fixture_file(app.data_dir() / path, encode_fixture(solid_picture(4, 4, {9, 9, 9}), PictureFormat::Png));
    auto changed = execute_locked(app.state().db,
                                  "UPDATE storyboard_shot SET image_path = ?2, status = 'done' WHERE id = ?1", id, path);
    EXPECT_TRUE(changed && *changed == 1);
  }
  return id;
}

std::int64_t MediaTest::video_provider(std::string_view path, std::string_view extra) const {
  const auto id = new_provider("video", vendor.url(path), "video-model", "sk-video");
  if (!extra.empty()) {
    auto changed = execute_locked(app.state().db, "UPDATE api_provider SET extra = ?2 WHERE id = ?1", id, extra);
    EXPECT_TRUE(changed && *changed == 1);
  }
  return id;
}

ojson MediaTest::tasks(std::int64_t shot, std::string_view kind) const {
  return ok("list_media_tasks_for_shot", {{"shotId", shot}, {"kind", kind}});
}

std::vector<ojson> MediaTest::progress(std::int64_t shot) const {
  std::vector<ojson> found;
  for (auto& payload : app.events->payloads("media://task-progress"))
    if (payload["shotId"] == shot) found.push_back(payload);
  return found;
}

std::vector<std::string> MediaTest::phases(std::int64_t shot) const {
  std::vector<std::string> found;
  for (auto& payload : progress(shot)) found.push_back(payload["phase"].get<std::string>());
  return found;
}

void MediaTest::wait_for_end(std::int64_t shot) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& phase : phases(shot))
      if (phase == "done" || phase == "failed" || phase == "cancelled" || phase == "timeout") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "no final progress event for shot " << shot;
}

}  // namespace quarnelle::testing
