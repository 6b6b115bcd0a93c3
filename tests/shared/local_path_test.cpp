/*
 * Checks how a path argument is judged before a local file is used. require_local_abs_path strips
 * and judges the spelling alone, while check_symlink_chain follows links on disk to see where they
 * lead. Network and device locations are refused as Denied, the other refusals here are Invalid,
 * and the messages open with the argument's name where they blame the path. Lexical helpers for
 * normalizing, display and file names are tested beside them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shared/local_path.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using Kind = LocalPathRefusal::Kind;
using quarnelle::testing::TempDir;

TEST(LocalPathChecks, ArgumentsMustBePlainAbsoluteLocalPaths) {
  struct Case {
    const char* value;
    std::optional<Kind> refusal;  // none: accepted
    const char* expected;         // the accepted path or the refusal text
  };
  // Blanks and quotes are stripped from both ends, also when nested; if nothing is left, the
  // argument counts as missing. The network rule has to come before the absolute one, since
  // //server/share/a.txt begins with a slash and would otherwise pass. "1:/x" fails on its colon
  // because a digit is no drive letter, whereas "C:/x/a.txt" gets past that rule and fails for not
  // being absolute on this system.
  const Case cases[] = {
      {R"(  " /home/u/a.txt" )", std::nullopt, "/home/u/a.txt"},
      {R"(""/home/u/a.txt"")", std::nullopt, "/home/u/a.txt"},
      {"/home/u/a.txt", std::nullopt, "/home/u/a.txt"},
      {"  ", Kind::Invalid, "缺少参数 path（本机文件绝对路径）"},
      {R"("")", Kind::Invalid, "缺少参数 path（本机文件绝对路径）"},
      {"//server/share/a.txt", Kind::Denied,
       R"(path 不允许使用网络共享（UNC）或设备路径（\\、//、\\?\、\\.\、\??\ 开头），请先把文件放到本机磁盘)"},
      {R"(\\server\share\a.txt)", Kind::Denied,
       R"(path 不允许使用网络共享（UNC）或设备路径（\\、//、\\?\、\\.\、\??\ 开头），请先把文件放到本机磁盘)"},
      {R"(\??\C:\a.txt)", Kind::Denied,
       R"(path 不允许使用网络共享（UNC）或设备路径（\\、//、\\?\、\\.\、\??\ 开头），请先把文件放到本机磁盘)"},
      {"/home/u/a:b.txt", Kind::Invalid, "path 含非法冒号：只允许盘符后的冒号（不支持 NTFS 备用数据流等写法）"},
      {"1:/x", Kind::Invalid, "path 含非法冒号：只允许盘符后的冒号（不支持 NTFS 备用数据流等写法）"},
      {"C:/x/a.txt", Kind::Invalid,
       R"(path 必须是本机绝对路径（如 C:\素材\a.txt；相对路径、C:a.txt、\a.txt 这类写法都不接受）)"},
      {"a.txt", Kind::Invalid,
       R"(path 必须是本机绝对路径（如 C:\素材\a.txt；相对路径、C:a.txt、\a.txt 这类写法都不接受）)"},
      {R"(\a.txt)", Kind::Invalid,
       R"(path 必须是本机绝对路径（如 C:\素材\a.txt；相对路径、C:a.txt、\a.txt 这类写法都不接受）)"},
  };
  for (const Case& c : cases) {
    auto checked = require_local_abs_path(c.value, "path");
    if (!c.refusal) {
      ASSERT_TRUE(checked) << c.value << ": " << checked.error().message;
      EXPECT_EQ(*checked, c.expected);
    } else {
      ASSERT_FALSE(checked) << c.value;
      EXPECT_EQ(checked.error().kind, *c.refusal) << c.value;
      EXPECT_EQ(checked.error().message, c.expected) << c.value;
    }
  }
}

TEST(LocalPathChecks, LexicalHelpers) {
  EXPECT_EQ(normalize_path_lexically("/a/./b/../c"), fs::path("/a/c"));
  EXPECT_EQ(normalize_path_lexically("/../a"), fs::path("/../a"));
  // The first ".." cancels "a", and the second has nothing left to cancel and is kept. The work is
  // on text alone, so the result may name another file when a component is a link.
  EXPECT_EQ(normalize_path_lexically("a/../../b"), fs::path("../b"));
  EXPECT_EQ(display_local_path(R"(\\?\C:\x)"), R"(C:\x)");
  EXPECT_EQ(display_local_path(R"(\??\d:\x)"), R"(d:\x)");
  // The prefix is removed before a drive letter but kept here: without it, UNC\s\x would read as a
  // relative path.
  EXPECT_EQ(display_local_path(R"(\\?\UNC\s\x)"), R"(\\?\UNC\s\x)");
  EXPECT_EQ(display_local_path("/home/x"), "/home/x");
}

TEST(LocalPathChecks, UnsafeFileNames) {
  // Device names are matched without regard to case on the part before the first dot, less
  // trailing blanks: "prn .txt" counts as prn and "COM9.tar.gz" as COM9.
  for (const char* unsafe : {"", "a.", "a ", "a?b", "a<b", "a|b", "a\"b", "a*b", "a\tb", "a\x7f", "a\xC2\x85z",
                             "aux.mp4", "con.txt", "Lpt1", "COM9.tar.gz", "nul", "prn .txt"}) {
    EXPECT_TRUE(is_unsafe_file_name(unsafe)) << unsafe;
  }
  // "a/b" and "x:y" pass, so a caller that needs a single plain component must check for
  // separators and colons itself.
  for (const char* safe : {"第一章.mp4", "COM0", "CONSOLE", "com10.txt", "a b.txt", ".hidden", "a/b", "x:y"}) {
    EXPECT_FALSE(is_unsafe_file_name(safe)) << safe;
  }
}

class SymlinkChain : public ::testing::Test {
 protected:
  TempDir dir_;
  LocalPathResult<void> check(const fs::path& path) { return check_symlink_chain(path, "dest"); }
};

TEST_F(SymlinkChain, FollowsLocalLinksAndAcceptsMissingFiles) {
  fs::create_directories(dir_ / "real" / "sub");
  std::ofstream(dir_ / "real" / "sub" / "a.txt") << "x";
  fs::create_directory_symlink(dir_ / "real", dir_ / "abs-link");
  // A relative target is taken from the folder that holds the link, not from the working
  // directory.
  fs::create_directory_symlink("real", dir_ / "rel-link");
  EXPECT_TRUE(check(dir_ / "abs-link" / "sub" / "a.txt"));
  // The last component may be missing, which lets a destination be checked before it is written.
  EXPECT_TRUE(check(dir_ / "rel-link" / "sub" / "new.txt"));
  EXPECT_TRUE(check(dir_ / "missing" / "deeper" / "x"));
  EXPECT_TRUE(check(dir_ / "abs-link" / ".." / "real"));
}

TEST_F(SymlinkChain, RefusesNetworkTargetsAndEndlessChains) {
  // A link stores its target as mere text and the target need not exist, so network paths can be
  // set up without a network.
  fs::create_symlink("//server/share", dir_ / "unc");
  fs::create_symlink(R"(\\?\UNC\server\share)", dir_ / "verbatim-unc");
  fs::create_symlink(R"(\\?\C:\local)", dir_ / "verbatim-drive");
  fs::create_symlink(dir_ / "self", dir_ / "self");
  const std::string network =
      "dest 经符号链接 / 联接点指向网络位置（UNC / 设备路径 / 映射的网络驱动器），请先把文件放到本机磁盘";
  for (const char* link : {"unc", "verbatim-unc"}) {
    auto refused = check(dir_ / link / "a.txt");
    ASSERT_FALSE(refused) << link;
    EXPECT_EQ(refused.error().kind, Kind::Denied);
    EXPECT_EQ(refused.error().message, network);
  }
  EXPECT_TRUE(check(dir_ / "verbatim-drive"));  // a relative target that does not exist here

  // A link to itself gets the same message as a chain that is merely too long, so callers cannot
  // tell a cycle from depth.
  auto loop = check(dir_ / "self");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, Kind::Invalid);
  EXPECT_EQ(loop.error().message, "dest 经过的符号链接层数过多（可能成环）");
}

TEST_F(SymlinkChain, AChainOf32LinksIsFollowedAndThe33rdRefused) {
  std::ofstream(dir_ / "end.txt") << "x";
  // link0 -> link1 -> ... -> linkN-1 -> end.txt
  auto build_chain = [&](const std::string& prefix, int links) {
    // With 3 links, 0 points to 1, 1 to 2, and 2 to end.txt. Links are made before their targets
    // exist, which is allowed.
    for (int i = 0; i < links; ++i) {
      fs::path target = i + 1 < links ? dir_ / (prefix + std::to_string(i + 1)) : dir_ / "end.txt";
      fs::create_symlink(target, dir_ / (prefix + std::to_string(i)));
    }
    return dir_ / (prefix + "0");
  };
  // The two prefixes keep the chains apart in the one folder.
  EXPECT_TRUE(check(build_chain("ok", 32)));
  auto refused = check(build_chain("long", 33));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "dest 经过的符号链接层数过多（可能成环）");
}

}  // namespace
}  // namespace quarnelle
