// Media writes and links planted in the data directory: a folder on the way
// that leads outside refuses the write before anything is made there, and a
// link at a file's own name is replaced, never written through.

#include <fstream>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media_fixture.h"
#include "shared/time_format.h"
#include "support/picture_fixtures.h"
#include "support/test_clips.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

SetupOptions with_manual_clock(std::shared_ptr<ManualClock> clock) {
  SetupOptions options = quick_video_polls();
  options.clock = std::move(clock);
  return options;
}

class PlantedLinks : public MediaTest {
 protected:
  PlantedLinks() : PlantedLinks(std::make_shared<ManualClock>()) {}
  explicit PlantedLinks(std::shared_ptr<ManualClock> clock)
      : MediaTest(with_manual_clock(clock)), clock_(std::move(clock)) {}

  std::string stamp() const { return format_local_time(clock_->wall_now(), LocalStampFormat::Compact); }
  fs::path source(const std::string& name, const std::string& bytes) const {
    write_fixture_file(sources.path() / name, bytes);
    return sources.path() / name;
  }
  // Everything below `folder`, relative to it.
  static std::vector<std::string> entries_below(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      found.push_back(entry.path().lexically_relative(folder).generic_string());
    return found;
  }

  std::shared_ptr<ManualClock> clock_;
  TempDir sources{"quarnelle-sources"};
  TempDir outside{"quarnelle-outside"};
};

TEST_F(PlantedLinks, AFolderLinkedOutOfTheDataDirectoryRefusesTheImport) {
  const std::string png = padded(encode_fixture(solid_picture(4, 4, {200, 10, 10}), PictureFormat::Png), 2048);
  const std::int64_t shot = new_shot({}, /*with_picture=*/false);
  const std::int64_t character =
      count(fmt::format("INSERT INTO character (project_id, name) VALUES ({}, '林') RETURNING id", work_));
  // A package whose cover is one media file.
  write_fixture_file(app.data_dir() / "project_covers/packed.png", png);
  exec(fmt::format("UPDATE project SET cover_path = 'project_covers/packed.png' WHERE id = {}", work_));
  const fs::path package = sources.path() / "work.zip";
  ok("export_project_package", {{"projectId", work_}, {"dest", package.string()}, {"includeMedia", true}});

  struct Case {
    const char* name;
    std::string linked;  // the folder of the data directory planted as a link
    std::function<CommandReply()> import;
  };
  const Case cases[] = {
      {"a chapter's picture folder", fmt::format("storyboard_images/{}/{}", work_, chapter_),
       [&] {
         return call("import_shot_image", {{"shotId", shot}, {"srcPath", source("a.png", png).string()}});
       }},
      {"a work's clip folder", fmt::format("storyboard_videos/{}", work_),
       [&] {
         const std::string clip = make_clip_file(sources.path() / "made" / "clip.mp4");
         return call("import_shot_video", {{"shotId", shot}, {"srcPath", source("a.mp4", clip).string()}});
       }},
      {"the covers folder", "project_covers",
       [&] {
         return call("import_project_cover", {{"projectId", work_}, {"srcPath", source("c.png", png).string()}});
       }},
      {"the music folder", "project_bgm",
       [&] {
         return call("import_project_bgm", {{"projectId", work_}, {"srcPath", source("m.mp3", "ID3").string()}});
       }},
      {"the portraits folder", "character_refs",
       [&] {
         return call("import_character_ref_image",
                     {{"characterId", character}, {"srcPath", source("r.png", png).string()}});
       }},
      {"the materials folder", "materials",
       [&] {
         return call("material_add", {{"srcPath", source("m.mp4", "clip").string()}});
       }},
      {"the imported media folder", "imported_media",
       [&] {
         return call("import_project_package", {{"src", package.string()}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = app.data_dir() / c.linked;
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(outside.path(), link);
    const std::int64_t works = count("SELECT COUNT(*) FROM project");

    const CommandReply reply = c.import();
    ASSERT_FALSE(reply.is_ok()) << reply.value.dump();
    EXPECT_EQ(reply.value["code"], "INVALID_INPUT");
    EXPECT_NE(reply.value["message"].get<std::string>().find("媒体路径非法（指向应用数据目录之外）"), std::string::npos)
        << reply.value.dump();
    EXPECT_EQ(entries_below(outside.path()), std::vector<std::string>{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), works);
    fs::remove(link);
  }
}

TEST_F(PlantedLinks, ALinkAtTheFilesOwnNameIsReplacedAndItsTargetKept) {
  const fs::path target = outside.path() / "own.png";
  write_fixture_file(target, "the user's own file");
  const std::string relative = fmt::format("project_covers/{}_{}.png", work_, stamp());
  fs::create_directories(app.data_dir() / "project_covers");
  fs::create_symlink(target, app.data_dir() / relative);

  EXPECT_EQ(ok("import_project_cover", {{"projectId", work_}, {"srcPath", source("c.png", "cover").string()}}),
            relative);
  EXPECT_FALSE(fs::is_symlink(app.data_dir() / relative));
  EXPECT_EQ(read_fixture_file(app.data_dir() / relative), "cover");
  EXPECT_EQ(read_fixture_file(target), "the user's own file");
}

}  // namespace
}  // namespace quarnelle::testing
