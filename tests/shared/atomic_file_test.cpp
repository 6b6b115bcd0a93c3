#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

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

// Whole-file reads take regular files within a cap only, and never wait: a
// device or FIFO given as a path (by mistake or by a hostile caller) is
// refused with a clear error instead of reading without end or blocking.
TEST_F(AtomicFileTest, ReadsRefuseWhatIsNotABoundedRegularFile) {
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir_ / "big.txt";
  ASSERT_TRUE(write_file_atomically(big, std::string(3 * 1024 * 1024 + 100, 'x')));
  struct Case {
    const char* label;
    std::filesystem::path path;
    std::uint64_t limit;
    AppErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"endless device", "/dev/zero", kDefaultFileReadLimit, AppErrorKind::InvalidInput,
       "不是普通文件，已拒绝读取: /dev/zero"},
      {"fifo without a writer", fifo, kDefaultFileReadLimit, AppErrorKind::InvalidInput,
       "不是普通文件，已拒绝读取: " + fifo.string()},
      {"NUL inside the path", std::filesystem::path(big.string() + std::string("\0.secret", 8)),
       kDefaultFileReadLimit, AppErrorKind::InvalidInput, "路径中含有空字符（\\0），已拒绝"},
      {"over the caller's cap", big, 3 * 1024 * 1024, AppErrorKind::InvalidInput, "文件过大（3.0 MB，上限 3 MB）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = read_file_bytes(c.path, c.limit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().text, c.text);
  }
  EXPECT_EQ(read_file_bytes(big, 3 * 1024 * 1024 + 100).value().size(), 3u * 1024 * 1024 + 100) << "the cap itself passes";
  // Writing through a NUL path is refused too, and nothing is created.
  EXPECT_EQ(write_file_atomically(std::filesystem::path(big.string() + std::string("\0x", 2)), "y").error().kind,
            AppErrorKind::InvalidInput);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicFileTest, CommitIfAbsentNeverReplacesAnExistingFile) {
  const auto target = dir_ / "once.key";
  {
    auto first = ReplacementFile::create(target, 0600);
    auto second = ReplacementFile::create(target, 0600);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->write("first"));
    ASSERT_TRUE(second->write("second"));
    EXPECT_EQ(first->commit_if_absent().value(), true);
    EXPECT_EQ(second->commit_if_absent().value(), false);
  }
  EXPECT_EQ(read_file_bytes(target).value(), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(), 1u);  // both temporary files gone
}

}  // namespace
}  // namespace quarnelle
