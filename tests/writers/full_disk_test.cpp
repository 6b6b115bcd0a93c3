// Every writer that meets a full disk says so in Chinese, with what it kept
// and what to do; it leaves nothing half-written under a final name, and the
// same action works once there is room again. The disk is a small tmpfs that
// the test mounts (root only) and fills.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "film/media_fixtures.h"
#include "services/film/chapter_film.h"
#include "services/media_tasks/media_tasks.h"
#include "support/fixture_files.h"
#include "support/headless_app.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/test_clips.h"
#include "writers/writer_fixture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Every regular file below `root` but the database's (its log grows by the
// rows a failure records) and the filler, by relative path and size.
std::set<std::string> footprint(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == testing::SmallDisk::kFillerName || name.starts_with("app.db")) continue;
    found.insert(fmt::format("{} {}", entry.path().lexically_relative(root).generic_string(), entry.file_size()));
  }
  return found;
}

// The failure's message, or none when the action succeeded.
using Action = std::function<std::optional<std::string>()>;

Action command(const testing::TestApp& app, std::string command, ojson args) {
  return [&app, command = std::move(command), args = std::move(args)]() -> std::optional<std::string> {
    CommandReply reply = app.invoke(command, args);
    if (reply.kind == CommandReplyKind::ok) return std::nullopt;
    return reply.value.value("message", reply.value.dump());
  };
}

struct Writer {
  const char* name;
  // Bytes left free on the full disk (room for the database's own rows).
  std::size_t keep;
  Action action;
  std::string message;
  // What must still hold after the failure, beyond the unchanged files.
  std::function<void()> kept = [] {};
};

TEST(FullDisk, EveryWriterSaysSoInChineseLeavesNothingHalfWrittenAndWorksOnceThereIsRoom) {
  testing::TempDir root{"qn-full-disk"};
  const testing::SmallDisk disk(root / "disk", "48m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root: " << disk.why_not();
  const fs::path data_dir = root / "disk" / "data";
  const fs::path exports = root / "disk" / "exports";
  fs::create_directories(exports);
  const testing::TestApp app(data_dir);

  const std::int64_t project = testing::new_id(app, "create_project", {{"input", {{"title", "雨夜"}}}});
  const std::int64_t chapter = testing::new_id(
      app, "create_chapter", {{"input", {{"project_id", project}, {"title", "一"}, {"content", "旧的正文"}}}});
  const std::int64_t shot =
      testing::new_id(app, "create_storyboard_shot", {{"input", {{"project_id", project}, {"chapter_id", chapter}}}});
  const std::string clip_rel = fmt::format("storyboard_videos/{}/clip.mp4", project);
  const std::string voice_rel = fmt::format("storyboard_audios/{}/voice.wav", project);
  testing::make_test_clip(data_dir / clip_rel, 360, 640, 1.0);
  testing::make_tone(data_dir / voice_rel, 60);
  for (const auto& [kind, rel] : {std::pair{"video", clip_rel}, {"tts", voice_rel}}) {
    auto task = insert_media_task(app.state(), shot, kind, std::nullopt);
    ASSERT_TRUE(task && complete_media_task(app.state(), *task, rel));
  }
  const fs::path package = root / "雨夜.zip";
  testing::ok(app, "export_project_package",
              {{"projectId", project}, {"dest", package.string()}, {"includeMedia", true}});
  const fs::path clip = root / "take.mkv";
  ASSERT_FALSE(testing::make_clip_file(clip, 2.0).empty());
  const std::string new_text(2 << 20, 'x');
  const auto stored_text = [&] { return testing::ok(app, "get_chapter", {{"id", chapter}}).value("content", ""); };

  const std::vector<Writer> writers{
      {"chapter save", 0, command(app, "save_chapter_content", {{"id", chapter}, {"content", new_text}}),
       "数据库错误: 磁盘空间已满，这次没有写入（已保存的内容不受影响）：请清理磁盘、腾出空间后重试（database or disk is "
       "full）",
       [&] { EXPECT_EQ(stored_text(), "旧的正文"); }},
      {"film", 256 << 10,
       [&]() -> std::optional<std::string> {
         auto film = start_chapter_film(app.state(), *app.handle(), project, chapter, "20260101120000", "none", 0);
         if (film) return std::nullopt;
         return display_app_error(film.error());
       },
       "磁盘空间已满，成片没有写完：请清理磁盘、留出足够的空间后重新合成。"},
      {"clip import", 0, command(app, "import_shot_video", {{"shotId", shot}, {"srcPath", clip.string()}}),
       "IO 错误: 磁盘空间已满，视频没有导入（分镜原有的视频保持原样，没有留下写了一半的文件）：请清理磁盘、腾出空间后重新导"
       "入"},
      {"package import", 0, command(app, "import_project_package", {{"src", package.string()}}),
       "IO 错误: 磁盘空间已满，工程包没有导入（已有的作品保持原样，已写出的文件已清理）：请清理磁盘、腾出空间后重新导入"},
      {"package export", 0,
       command(app, "export_project_package",
               {{"projectId", project}, {"dest", (exports / "雨夜.zip").string()}, {"includeMedia", true}}),
       "磁盘空间已满，工程包没有导出（目标位置原有的文件保持原样，没有留下写了一半的文件）：请清理磁盘或换一个有空"
       "间的位置后重新导出"},
      {"novel export", 0,
       command(app, "export_novel",
               {{"projectId", project}, {"format", "txt"}, {"dest", (exports / "雨夜.txt").string()}}),
       "IO 错误: 磁盘空间已满，小说没有导出（目标位置原有的文件保持原样，没有留下写了一半的文件）：请清理磁盘或换一个有空间"
       "的位置后重新导出"},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const std::set<std::string> before = footprint(root / "disk");
    ASSERT_TRUE(disk.fill(writer.keep));
    const std::optional<std::string> failed = writer.action();
    disk.make_room();
    ASSERT_TRUE(failed.has_value()) << "it worked on a full disk";
    EXPECT_EQ(*failed, writer.message);
    EXPECT_EQ(footprint(root / "disk"), before);
    writer.kept();
    EXPECT_EQ(writer.action(), std::nullopt) << "once there is room";
  }
  EXPECT_EQ(stored_text(), new_text);
  EXPECT_TRUE(fs::is_regular_file(exports / "雨夜.zip"));
  EXPECT_TRUE(fs::is_regular_file(exports / "雨夜.txt"));
}

}  // namespace
}  // namespace quarnelle
