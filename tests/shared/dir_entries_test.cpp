/*
 * Checks, mostly on real files and links in a temporary folder, a containment test on resolved
 * paths, a link test that treats failure as a link, a listing that is empty when it fails, and a
 * parser for numeric file names. The tests share no state.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shared/dir_entries.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

TEST(DirEntries, StrictlyInsideResolvesLinksAndComparesWholeComponents) {
  testing::TempDir root;
  fs::create_directories(root / "films" / "3");
  fs::create_directories(root / "films2");
  fs::create_directories(root / "elsewhere");
  // By spelling both links lie under films, but "out" leads to elsewhere and "in" leads back to
  // films/3, so a check on the text alone would fail here.
  fs::create_directory_symlink(root / "elsewhere", root / "films" / "out");
  fs::create_directory_symlink(root / "films" / "3", root / "films" / "in");

  EXPECT_TRUE(is_strictly_inside(root / "films", root / "films" / "3"));
  EXPECT_TRUE(is_strictly_inside(root / "films", root / "films" / "in"));
  EXPECT_FALSE(is_strictly_inside(root / "films", root / "films"));
  EXPECT_FALSE(is_strictly_inside(root / "films", root / "films" / "." ));
  EXPECT_FALSE(is_strictly_inside(root / "films", root / "films2"));
  EXPECT_FALSE(is_strictly_inside(root / "films", root / "films" / "out"));
  // A path that cannot be resolved, on either side, counts as not inside.
  EXPECT_FALSE(is_strictly_inside(root / "films", root / "films" / "missing"));
  EXPECT_FALSE(is_strictly_inside(root / "missing", root / "films" / "3"));
}

TEST(DirEntries, SymlinkOrUnreadableAndListing) {
  testing::TempDir root;
  std::ofstream(root / "file") << "x";
  fs::create_symlink(root / "file", root / "link");
  fs::create_symlink(root / "nowhere", root / "dangling");
  EXPECT_FALSE(is_symlink_or_unreadable(root / "file"));
  EXPECT_TRUE(is_symlink_or_unreadable(root / "link"));
  EXPECT_TRUE(is_symlink_or_unreadable(root / "dangling"));
  EXPECT_TRUE(is_symlink_or_unreadable(root / "absent"));

  auto listed = list_dir_paths(root.path());
  // The system gives directory entries in no fixed order. The dangling link is listed too, so
  // entries are not dropped for having no target.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<fs::path>{root / "dangling", root / "file", root / "link"}));
  EXPECT_TRUE(list_dir_paths(root / "absent").empty());
  EXPECT_TRUE(list_dir_paths(root / "file").empty());
}

TEST(DirEntries, DecimalFileNames) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"12", 12},
      {"012", 12},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"１２", std::nullopt},  // full-width digits
      {"\xff" "1", std::nullopt},
  };
  for (const auto& c : cases) {
    // The parser is given a whole path and reads its last component. With the empty name the path
    // ends in a slash, so that component is empty. One above INT64_MAX gives no value instead of
    // wrapping.
    EXPECT_EQ(parse_decimal_file_name(fs::path("/data/films") / c.name), c.value) << c.name;
  }
}

}  // namespace
}  // namespace quarnelle
