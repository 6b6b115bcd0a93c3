// What writers killed part-way leave beside their targets, and what the next
// writer removes: only our temporary names, only files and folders no live
// writer holds, never a link or what it points at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
  // A live writer of the same target, quiet for a minute but holding its lock
  // (where a file cannot be made without a name, it has one).
  const fs::path held = dir / ".雨夜.zip.3333333333333333.tmp";
  std::ofstream(held) << "half written";
  fs::last_write_time(held, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_TRUE(hold_as_live_writer(held_fd));
  // A live writer that has its file of no name.
  auto live = ReplacementFile::create(target);
  ASSERT_TRUE(live);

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
  // Changed a moment ago but held by no writer (writers hold their lock until
  // the temporary name is gone): a killed writer's all the same.
  std::ofstream(dir / ".雨夜.zip.2222222222222222.tmp") << "just written";
  const std::set<std::string> before = names_in(dir.path());

  EXPECT_EQ(remove_abandoned_temporaries(target), 3u);
  std::set<std::string> expected = before;
  expected.erase(".雨夜.zip." + kHex + ".tmp");
  expected.erase(".雨夜.zip.fedcba9876543210.tmp");
  expected.erase(".雨夜.zip.2222222222222222.tmp");
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_TRUE(fs::exists(outside / "kept" / "materials" / "half.png"));
  ::close(held_fd);

  // The live writer still finishes.
  ASSERT_TRUE(live->write("the new package"));
  ASSERT_TRUE(live->commit());
  std::ifstream read(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "the new package");
}

// A write into a folder clears what killed writers of any target left there,
// and nothing that is not ours or that a live writer holds.
TEST(AbandonedTemporaries, AWriteIntoAFolderRemovesWhatKilledWritersOfEveryTargetLeft) {
  testing::TempDir dir{"qn-abandoned-folder"};
  struct Entry {
    std::string name;
    bool folder;
    bool removed;
  };
  const std::vector<Entry> entries{
      {".killed.zip." + kHex + ".tmp", false, true},
      {".雨夜.txt.fedcba9876543210.tmp", false, true},
      {".Quarnelle_ch3.1111111111111111.tmp", true, true},
      {".a.b.c.2222222222222222.tmp", false, true},
      {"." + kHex + ".tmp", false, false},                 // no target name
      {".killed.zip.0123456789ABCDEF.tmp", false, false},  // not our digits
      {".killed.zip.0123.tmp", false, false},
      {"killed.zip." + kHex + ".tmp", false, false},
      {".killed.zip." + kHex + ".tmp.bak", false, false},
      {"作品.zip", false, false},
  };
  for (const Entry& entry : entries) leave(dir / entry.name, entry.folder);
  const fs::path held = dir / ".live.zip.4444444444444444.tmp";
  leave(held, false);
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_TRUE(hold_as_live_writer(held_fd));

  ASSERT_TRUE(write_file_atomically(dir / "另一本.txt", "text"));
  std::set<std::string> expected{"另一本.txt", held.filename().string()};
  for (const Entry& entry : entries)
    if (!entry.removed) expected.insert(entry.name);
  EXPECT_EQ(names_in(dir.path()), expected);
  ::close(held_fd);

  // A new folder built beside them clears the same way.
  leave(dir / (".草稿一." + kHex + ".tmp"), true);
  auto folder = ReplacementFolder::create(dir / "草稿二");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(fs::exists(dir / (".草稿一." + kHex + ".tmp")));
  EXPECT_FALSE(fs::exists(held)) << "its writer has let it go";
}

// A file being written has no name until it is whole.
TEST(AbandonedTemporaries, AFileBeingWrittenHasNoNameUntilItIsCommitted) {
  testing::TempDir dir{"qn-unnamed"};
  const fs::path target = dir / "作品.zip";
  auto file = ReplacementFile::create(target);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("half of it"));
  EXPECT_TRUE(names_in(dir.path()).empty());
  ASSERT_TRUE(file->write(", then the rest"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"作品.zip"});
  std::ifstream read(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "half of it, then the rest");

  // Put under the first free name of several.
  auto copy = ReplacementFile::create_no_wider_than(dir / "clip.mp4", 0666);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->write("clip"));
  EXPECT_EQ(copy->commit_if_absent_as(dir / "作品.zip"), false);
  EXPECT_EQ(copy->commit_if_absent_as(dir / "clip_2.mp4"), true);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"作品.zip", "clip_2.mp4"}));
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "half of it, then the rest");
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
