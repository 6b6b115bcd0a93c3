#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "shared/atomic_file.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat info{};
    ::stat(p.c_str(), &info);
    return info.st_mode & 07777;
  }

  testing::TempDir temp_{"qn-atomic"};
  const fs::path& dir_ = temp_.path();
};

TEST_F(AtomicFileTest, WritesReplacesAndReadsBack) {
  const auto target = dir_ / "config.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  ASSERT_TRUE(write_file_atomically(target, std::string("sec\0ond", 7)));
  EXPECT_EQ(read_file_bytes(target).value(), std::string("sec\0ond", 7));
  EXPECT_EQ(entries(), 1u);  // no temporary file left behind
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read_file_bytes(target).value(), "");
}

TEST_F(AtomicFileTest, ModeIsSetOnNewFilesAndKeptOnReplace) {
  const auto secret = dir_ / "mcp-rpc.json";
  ASSERT_TRUE(write_file_atomically(secret, "token", 0600));
  EXPECT_EQ(mode_of(secret), 0600u);
  // A later write without a mode must not widen the permissions.
  ASSERT_TRUE(write_file_atomically(secret, "token2"));
  EXPECT_EQ(mode_of(secret), 0600u);

  const auto shared = dir_ / "shared.txt";
  ASSERT_TRUE(write_file_atomically(shared, "x", 0640));
  ASSERT_TRUE(write_file_atomically(shared, "y", 0600));
  EXPECT_EQ(mode_of(shared), 0600u);
}

TEST_F(AtomicFileTest, FailedReplaceLeavesOldContent) {
  // A folder standing where the file should go: the rename fails.
  const auto blocked = dir_ / "blocked";
  fs::create_directories(blocked / "inner");
  const auto refused = write_file_atomically(blocked, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AppErrorKind::Io);
  EXPECT_TRUE(fs::is_directory(blocked / "inner"));
  EXPECT_EQ(entries(), 1u);

  // A write that fails half-way (file size limit): the old file is intact.
  const auto target = dir_ / "data.txt";
  ASSERT_TRUE(write_file_atomically(target, "old content", 0600));
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto too_big = write_file_atomically(target, std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().text, "File too large (os error 27)");
  EXPECT_EQ(read_file_bytes(target).value(), "old content");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(), 2u);

  // No folder to write into.
  EXPECT_FALSE(write_file_atomically(dir_ / "missing" / "f.txt", "x"));
}

TEST_F(AtomicFileTest, ReadErrorsAreIo) {
  const auto missing = read_file_bytes(dir_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, AppErrorKind::Io);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
  EXPECT_FALSE(read_file_bytes(dir_));
}

}  // namespace
}  // namespace quarnelle
