// Export destinations, folder and file names.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "services/export/export_folder.h"
#include "services/export/export_names.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

using testing::TempDir;

TEST(SanitizeWindowsFileName, MakesOneSafeNameOrFallsBack) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string fifty(50 * 3, 'x');
  // Each of these characters takes three bytes in UTF-8, so 50 of them cut to 40 shows that the
  // limit counts characters. A limit of 40 bytes would split one in the middle.
  std::string fifty_han;
  for (int i = 0; i < 50; ++i) fifty_han += "汉";
  std::string forty_han;
  for (int i = 0; i < 40; ++i) forty_han += "汉";
  // Forbidden and control characters each become one underscore, while blanks and dots at the end
  // are dropped, and a name with nothing left takes the fallback. Reserved device names are
  // matched in either letter case and also before an extension, even with a blank between, as in
  // "COM1 .txt". COM0, COM10 and COMX are not reserved and stay as they are.
  const Case cases[] = {
      {"a/b:c?", "a_b_c_"},
      {"x\"*<>\\|y", "x______y"},
      {fifty_han, forty_han},
      {"标题. . ..", "标题"},
      {"   ", "兜底"},
      {"...", "兜底"},
      {"nul", "_nul"},
      {"con.txt", "_con.txt"},
      {"Aux.Final", "_Aux.Final"},
      {"LPT3", "_LPT3"},
      {"COM1 .txt", "_COM1 .txt"},
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"COMX", "COMX"},
      {"a\tb", "a_b"},
      {"\u3000夏日", "夏日"},
      {"a\u0085b", "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_windows_file_name(c.input, "兜底"), c.expected) << c.input;
  // The underscore comes after the cut, so a reserved name may reach 41.
  EXPECT_EQ(sanitize_title_or_untitled(""), "未命名作品");
  EXPECT_EQ(sanitize_title_or_untitled(" 夏日饮品 "), "夏日饮品");
}

// Between "cover_" and ".png" there must be at least one character, and only digits and
// underscores. So "cover__.png" passes with a single underscore in the middle, and "cover_.png"
// fails with nothing there. Letter case counts in both the prefix and the extension.
TEST(IsCoverFileName, AcceptsOnlyGeneratedCoverNames) {
  for (std::string_view yes : {"cover_123.png", "cover_1_2.png", "cover__.png"}) EXPECT_TRUE(is_cover_file_name(yes)) << yes;
  for (std::string_view no : {"cover_.png", "cover_a1.png", "cover_1.png.bak", "Cover_1.png", "cover_1.PNG", "cover_1.jpg", ""}) {
    EXPECT_FALSE(is_cover_file_name(no)) << no;
  }
}

TEST(CheckExportDestination, TrimsAndChecksTheChosenFolder) {
  TempDir root("export-dest");
  const std::filesystem::path file = root.path() / "file.txt";
  std::ofstream(file) << "x";
  const std::filesystem::path link = root.path() / "link";
  std::filesystem::create_directory_symlink(root.path(), link);

  // The blanks and the tab around the path must be gone from the result, which is compared with
  // the bare root. The link checked below counts as a folder because it leads to one.
  auto ok = check_export_destination(fmt::format("  {}\t", root.path().string()));
  ASSERT_TRUE(ok) << display_app_error(ok.error());
  EXPECT_EQ(*ok, root.path());
  EXPECT_TRUE(check_export_destination(link.string()));

  struct Case {
    std::string input;
    std::string message;
  };
  // A tilde is not expanded, so "~/out" is refused as a relative path. A plain file and a missing
  // path share one message.
  const Case cases[] = {
      {"   ", "参数无效: 未选择导出位置"},
      {"out", "参数无效: 导出位置必须是绝对路径"},
      {"~/out", "参数无效: 导出位置必须是绝对路径"},
      {file.string(), "参数无效: 导出位置不是一个已存在的文件夹"},
      {(root.path() / "missing").string(), "参数无效: 导出位置不是一个已存在的文件夹"},
  };
  for (const auto& c : cases) {
    auto result = check_export_destination(c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(display_app_error(result.error()), c.message) << c.input;
  }
}

TEST(CreateUniqueExportDir, NeverReusesAnExistingFolder) {
  TempDir root("export-unique");
  auto first = create_unique_export_dir(root.path(), "作品_补拍清单_20250314-093005");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "作品_补拍清单_20250314-093005");
  // The marker file shows later that the second call left the first folder's content alone.
  std::ofstream(*first / "keep.md") << "old";
  auto second = create_unique_export_dir(root.path(), "作品_补拍清单_20250314-093005");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "作品_补拍清单_20250314-093005_2");
  EXPECT_TRUE(std::filesystem::exists(*first / "keep.md"));
}

TEST(CreateUniqueExportDir, GivesUpAfterNinetyNineNames) {
  TempDir root("export-full");
  std::filesystem::create_directory(root.path() / "n");
  // The bare name and the suffixes 2 to 99 make 99 taken names, so the call has none left to try
  // and must not go on to n_100.
  for (int i = 2; i <= 99; ++i) std::filesystem::create_directory(root.path() / fmt::format("n_{}", i));
  auto result = create_unique_export_dir(root.path(), "n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "导出位置里同名的导出文件夹太多，请换个位置");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "n_100"));
}

// A missing parent is no name clash, so another suffix can't help; the error kind is Io instead of
// the message about too many folders.
TEST(CreateUniqueExportDir, ReportsOtherFailuresAtOnce) {
  TempDir root("export-missing");
  auto result = create_unique_export_dir(root.path() / "gone", "n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, AppErrorKind::Io);
}

// The stamp has eight date digits, a dash and six time digits, 15 characters in all. The test
// compares the digits of the two texts with each other and expects no literal time, so it doesn't
// depend on the machine's time zone.
TEST(ExportStamps, FolderNameAndDocumentTimeShareOneInstant) {
  const auto when = std::chrono::system_clock::from_time_t(1741915805);  // some second
  const ExportStamps stamps = make_export_stamps(when);
  ASSERT_EQ(stamps.folder_stamp.size(), 15u);
  // The same digits, differently punctuated.
  std::string digits_a, digits_b;
  for (char c : stamps.folder_stamp) if (c >= '0' && c <= '9') digits_a += c;
  for (char c : stamps.time_text) if (c >= '0' && c <= '9') digits_b += c;
  EXPECT_EQ(digits_a, digits_b);
  EXPECT_EQ(export_folder_name("夏日饮品", "发布清单", stamps), "夏日饮品_发布清单_" + stamps.folder_stamp);
}

}  // namespace
}  // namespace quarnelle
