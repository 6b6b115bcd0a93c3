// The cover a publish pack carries: the newest cover file of the work's cover
// folder, or the reason why the pack goes without one.

#include "services/jianying/work_cover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_permission_scope.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

TEST(CoverTimeText, ReadsTheFirstFourteenDigitsOfTheName) {
  const std::pair<std::string, std::string> cases[] = {
      {"cover_20250102080000_1.png", "2025-01-02 08:00:00"},
      {"cover_2025010208000012345.png", "2025-01-02 08:00:00"},
      {"cover_2025_0102_0800_00.png", "2025-01-02 08:00:00"},
      {"cover_2025010208000.png", "cover_2025010208000.png"},
      {"cover_1.png", "cover_1.png"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(cover_time_text(name), text) << name;
}

class WorkCoverTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(cover_dir); }
  void write(const fs::path& file, std::string_view bytes = "png") const {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string reason() const {
    const auto chosen = select_work_cover(data.path(), 7);
    return std::holds_alternative<std::string>(chosen) ? std::get<std::string>(chosen) : "(a cover)";
  }

  testing::TempDir data{"cover-data"};
  testing::TempDir outside{"cover-outside"};
  fs::path cover_dir = data / "storyboard_films/7/cover";
};

TEST_F(WorkCoverTest, PicksTheGreatestCoverName) {
  write(cover_dir / "cover_20250101093000.png");
  write(cover_dir / "cover_20250102080000_1.png");
  write(cover_dir / "cover_20991231000000.PNG");  // not a cover name
  write(cover_dir / "zz.png");
  const auto chosen = select_work_cover(data.path(), 7);
  ASSERT_TRUE(std::holds_alternative<WorkCover>(chosen)) << reason();
  EXPECT_EQ(std::get<WorkCover>(chosen).file, cover_dir / "cover_20250102080000_1.png");
  EXPECT_EQ(std::get<WorkCover>(chosen).time_text, "2025-01-02 08:00:00");
}

TEST_F(WorkCoverTest, GivesTheReasonWhenThereIsNoUsableCover) {
  EXPECT_EQ(reason(), "本作品还没有生成过封面");  // an empty folder

  write(cover_dir / "notes.txt");
  EXPECT_EQ(reason(), "本作品还没有生成过封面");

  fs::create_directories(cover_dir / "cover_1.png");  // a folder with a cover's name
  EXPECT_EQ(reason(), "本作品还没有生成过封面");
  fs::remove(cover_dir / "cover_1.png");

  write(outside / "cover_2.png");
  fs::create_symlink(outside / "cover_2.png", cover_dir / "cover_2.png");
  EXPECT_EQ(reason(), "封面文件不在应用数据目录内，未附带封面");

  fs::remove(cover_dir / "cover_2.png");
  fs::permissions(cover_dir, fs::perms::owner_write);
  {
    testing::PermissionsEnforced enforced;
    if (enforced.active()) {
      EXPECT_EQ(reason(), "封面目录读不出来，未附带封面");
    }
  }

  fs::remove_all(cover_dir);
  EXPECT_EQ(reason(), "本作品还没有生成过封面");  // no folder at all

  fs::create_directory_symlink(outside.path(), cover_dir);
  EXPECT_EQ(reason(), "封面目录不在应用数据目录内，未附带封面");
}

}  // namespace
}  // namespace quarnelle
