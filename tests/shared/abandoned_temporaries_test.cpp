// What writers killed part-way leave beside their targets, and what the next
// writer of the same target removes: only the temporary names of that
// target, only files and folders no live writer holds and that have been
// quiet for a while, never a link or what it points at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "shared/abandoned_temporaries.h"
#include "shared/atomic_file.h"
#include "shared/replacement_folder.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

const std::string kHex = "0123456789abcdef";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// As a killed writer leaves it: unlocked, last changed a minute ago.
void leave(const fs::path& path, bool folder) {
  if (folder) {
    fs::create_directories(path / "materials");
    std::ofstream(path / "materials" / "half.png") << "half";
  } else {
    std::ofstream(path) << "half a package";
  }
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

TEST(AbandonedTemporaries, TheNextWriterRemovesOnlyWhatKilledWritersOfItsTargetLeft) {
  testing::TempDir dir{"qn-abandoned"};
  testing::TempDir outside{"qn-abandoned-outside"};
  const fs::path target = dir / "雨夜.zip";
  std::ofstream(target) << "the earlier package";
  // A live writer of the same target, quiet for a minute but holding its lock.
  const std::set<std::string> without_writer = names_in(dir.path());
  auto live = ReplacementFile::create(target);
  ASSERT_TRUE(live);
  std::set<std::string> live_names = names_in(dir.path());
  for (const auto& name : without_writer) live_names.erase(name);
  ASSERT_EQ(live_names.size(), 1u);
  fs::last_write_time(dir / *live_names.begin(), fs::file_time_type::clock::now() - std::chrono::minutes(1));

  leave(dir / (".雨夜.zip." + kHex + ".tmp"), false);
  leave(dir / ".雨夜.zip.fedcba9876543210.tmp", true);
  // Not a temporary name of this target, or not one of ours.
  leave(dir / (".其他.zip." + kHex + ".tmp"), false);
  leave(dir / ".雨夜.zip.0123.tmp", false);
  leave(dir / ".雨夜.zip.0123456789ABCDEF.tmp", false);
  leave(dir / ("雨夜.zip." + kHex + ".tmp"), false);
  // A link of the right name, and what it points at, stay.
  leave(outside.path() / "kept", true);
  fs::create_directory_symlink(outside / "kept", dir / (".雨夜.zip.1111111111111111.tmp"));
  // Changed a moment ago: may be a writer that has just closed it to rename it.
  std::ofstream(dir / ".雨夜.zip.2222222222222222.tmp") << "just written";
  const std::set<std::string> before = names_in(dir.path());

  EXPECT_EQ(remove_abandoned_temporaries(target), 2u);
  std::set<std::string> expected = before;
  expected.erase(".雨夜.zip." + kHex + ".tmp");
  expected.erase(".雨夜.zip.fedcba9876543210.tmp");
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_TRUE(fs::exists(outside / "kept" / "materials" / "half.png"));

  // The live writer still finishes.
  ASSERT_TRUE(live->write("the new package"));
  ASSERT_TRUE(live->commit());
  std::ifstream read(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "the new package");
}

TEST(AbandonedTemporaries, AFolderIsBuiltUnderATemporaryNameAndAppearsOnlyWhole) {
  testing::TempDir dir{"qn-replacement-folder"};
  const fs::path target = dir / "草稿";
  leave(dir / (".草稿." + kHex + ".tmp"), true);  // a killed export's
  {
    auto dropped = ReplacementFolder::create(target);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(fs::exists(dir / (".草稿." + kHex + ".tmp"))) << "the next writer clears what a killed one left";
    std::ofstream(dropped->path() / "draft_content.json") << "{";
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_TRUE(names_in(dir.path()).empty()) << "a folder never committed goes with what it holds";

  auto built = ReplacementFolder::create(target);
  ASSERT_TRUE(built);
  std::ofstream(built->path() / "draft_content.json") << "{}";
  ASSERT_EQ(built->commit_if_absent(), true);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"草稿"}));
  EXPECT_TRUE(fs::is_regular_file(target / "draft_content.json"));

  // A name taken meanwhile is never replaced.
  auto late = ReplacementFolder::create(target);
  ASSERT_TRUE(late);
  ASSERT_EQ(late->commit_if_absent(), false);
  EXPECT_TRUE(fs::is_regular_file(target / "draft_content.json"));
}

}  // namespace
}  // namespace quarnelle
