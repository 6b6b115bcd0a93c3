/*
 * Writes archives with ZipWriter and has the unzip program, which must be installed, read them
 * back. An archive is created, entries are started and filled one after another, and finish()
 * completes it before anything reads the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/atomic_file.h"
#include "shared/zip_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

using testing::run_program;
using testing::TempDir;

TEST(ZipWriter, ArchiveReadsBackWithUnzip) {
  TempDir dir;
  const auto archive = dir / "out.zip";
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "第" + std::to_string(i) + "行，重复的文字。\n";
  {
    auto zip = ZipWriter::create(archive);
    ASSERT_TRUE(zip.has_value());
    ASSERT_TRUE(zip->start_entry("正文.txt").has_value());
    ASSERT_TRUE(zip->write(big.substr(0, 1000)).has_value());
    // Two writes to one entry must read back as one continuous text.
    ASSERT_TRUE(zip->write(big.substr(1000)).has_value());
    ASSERT_TRUE(zip->start_entry("empty.txt").has_value());
    // Starting the next entry ends the one before, so empty.txt stays in the archive with no data.
    ASSERT_TRUE(zip->start_entry("media/raw.bin", ZipCompression::Stored).has_value());
    ASSERT_TRUE(zip->write(std::string("\0\1\2", 3)).has_value());
    // The refusal must not spoil the archive: finish() still succeeds and the listing shows the
    // name once.
    EXPECT_FALSE(zip->start_entry("empty.txt").has_value());  // a name given twice
    ASSERT_TRUE(zip->finish().has_value());
  }
  // unzip -t checks the stored checksums and exits with non-zero on a mismatch.
  const auto test = run_program({"unzip", "-tq", archive.string()});
  EXPECT_EQ(test.exit_code, 0) << test.output;
  const auto listing = run_program({"unzip", "-Z1", archive.string()});
  EXPECT_EQ(listing.output, "正文.txt\nempty.txt\nmedia/raw.bin\n");
  EXPECT_EQ(run_program({"unzip", "-p", archive.string(), "正文.txt"}).output, big);
  EXPECT_EQ(run_program({"unzip", "-p", archive.string(), "empty.txt"}).output, "");
  EXPECT_EQ(run_program({"unzip", "-p", archive.string(), "media/raw.bin"}).output, std::string("\0\1\2", 3));
  // Deflate did compress the repetitive text.
  EXPECT_LT(std::filesystem::file_size(archive), big.size() / 3);
}

TEST(ZipWriter, ReplacesAnExistingFileAndReportsAMissingFolder) {
  TempDir dir;
  const auto archive = dir / "out.zip";
  ASSERT_TRUE(write_file_atomically(archive, std::string(100000, 'x')).has_value());
  {
    auto zip = ZipWriter::create(archive);
    ASSERT_TRUE(zip.has_value());
    ASSERT_TRUE(zip->finish().has_value());
  }
  // Bytes left from the old 100000 would make the file larger.
  EXPECT_EQ(std::filesystem::file_size(archive), 22u);  // only the end record
  auto missing = ZipWriter::create(dir / "no-such-folder" / "out.zip");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, AppErrorKind::Io);
}

}  // namespace
}  // namespace quarnelle
