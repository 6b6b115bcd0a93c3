// The lazy listing of one folder's regular files by name prefix.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/prefixed_file_listing.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

using testing::TempDir;

// Fills a temporary folder with files whose names nearly match one another and checks which of
// them PrefixedFileListing yields. touch() creates the files, and drain() opens a listing, pulls
// names until it ends and returns them sorted, so expected lists must be in byte order.
void touch(const std::filesystem::path& file) { std::ofstream(file) << "x"; }

// Every name the listing yields, checking that it stays ended afterwards.
std::vector<std::string> drain(const std::filesystem::path& folder, std::string prefix) {
  auto listing = PrefixedFileListing::open(folder, std::move(prefix));
  // A failed open is recorded here, and the return below keeps the listing from being used.
  EXPECT_TRUE(listing);
  if (!listing) return {};
  std::vector<std::string> names;
  while (auto name = listing->next_file_name_with_prefix()) names.push_back(*name);
  EXPECT_FALSE(listing->next_file_name_with_prefix());
  std::ranges::sort(names);  // the folder's order is the system's
  return names;
}

TEST(PrefixedFileListing, YieldsRegularFilesWhoseNamesBeginWithThePrefix) {
  TempDir dir("prefix-listing");
  for (const char* name : {"7_1.mp3", "17_2.mp3", "7_", "7_notes.txt", "42_1.mp3", "A_1.mp3", "7", ".7_hidden"}) {
    touch(dir / name);
  }
  std::filesystem::create_directory(dir / "7_old");
  // The link's target is a regular file with a matching name, yet the link itself must not be
  // listed.
  std::filesystem::create_symlink(dir / "7_1.mp3", dir / "7_link.mp3");
  touch(dir / std::string("7_\xFF\xFE.mp3"));  // not UTF-8

  struct Case {
    std::string prefix;
    std::vector<std::string> expected;
  };
  // A name equal to the prefix counts, case matters, and 17_2.mp3 does not match 7_ because the
  // match starts at the first character. The empty prefix lists hidden files too, but still not
  // the folder, the link or the name that is not UTF-8.
  const Case cases[] = {
      {"7_", {"7_", "7_1.mp3", "7_notes.txt"}},
      {"4_", {}},
      {"42_", {"42_1.mp3"}},
      {"a_", {}},
      {"7_notes.txt.long", {}},
      {"", {".7_hidden", "17_2.mp3", "42_1.mp3", "7", "7_", "7_1.mp3", "7_notes.txt", "A_1.mp3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(drain(dir.path(), c.prefix), c.expected) << c.prefix;
}

TEST(PrefixedFileListing, EmptyFolderEndsAtOnceAndMissingFolderIsAnError) {
  TempDir dir("prefix-empty");
  EXPECT_TRUE(drain(dir.path(), "1_").empty());
  EXPECT_FALSE(PrefixedFileListing::open(dir / "missing", "1_"));
}

}  // namespace
}  // namespace quarnelle
