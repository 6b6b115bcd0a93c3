/*
 * Exercises a reader that opens a path once, checks what it opened, and then serves its reads from
 * that same descriptor. The size cap is applied at opening and again while bytes are read or
 * copied. try_open reports a typed refusal, which to_error turns into the text for the user, while
 * open returns an ordinary AppError. The tests take their files from a fixture that owns a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shared/atomic_file.h"
#include "shared/input_file.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& bytes) const {
    const fs::path path = temp_ / name;
    // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file is closed before the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing::TempDir temp_{"qn-input-file"};
};

// What is read is the file that was checked: once open, the path may name a
// FIFO, and the reads still come from the regular file.
TEST_F(InputFileTest, ReadsComeFromTheCheckedDescriptorWhateverThePathNamesLater) {
  const fs::path picked = file("clip.mp4", "the clip's bytes");
  auto opened = InputFile::open(picked, kNoFileSizeCap);
  ASSERT_TRUE(opened) << opened.error().text;
  const fs::path fifo = temp_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The rename puts the FIFO under the clip's name. The old file has lost its name but keeps its
  // data for as long as a descriptor is open on it.
  ASSERT_EQ(std::rename(fifo.c_str(), picked.c_str()), 0);

  EXPECT_EQ(opened->size(), 16u);
  EXPECT_EQ(opened->read_all().value(), "the clip's bytes");
  // Starting again at the first byte after read_all shows that one read does not depend on where
  // another ended.
  EXPECT_EQ(opened->read_head(3).value(), "the");
  EXPECT_EQ(opened->read_head(100).value(), "the clip's bytes");
  // Four bytes are read into five, so the last zero ends the string. Offset 4 skips "the " and
  // lands on "clip".
  char middle[5] = {};
  EXPECT_EQ(opened->read_at(4, middle, 4).value(), 4u);
  EXPECT_EQ(std::string(middle), "clip");
  // Offset 16 is the end of the 16 bytes: the answer is a count of zero, not an error.
  EXPECT_EQ(opened->read_at(16, middle, 4).value(), 0u);
  const fs::path copy = temp_ / "copy";
  {
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(opened->copy_to_fd(out));
    ::close(out);
  }
  EXPECT_EQ(read_file_bytes(copy).value(), "the clip's bytes");
  // Checked, the descriptor blocks as an ordinary one does (a library that
  // takes it over expects that).
  EXPECT_EQ(::fcntl(opened->fd(), F_GETFL) & O_NONBLOCK, 0);

  // The FIFO now at the path is refused at once, without a writer.
  const auto refused = InputFile::try_open(picked, kNoFileSizeCap);
  // A plain blocking open of a FIFO for reading waits for a writer, so a mistake here would show
  // as a hang.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, InputFileRefusal::Kind::NotRegular);
}

TEST_F(InputFileTest, RefusalsSayWhatWasFound) {
  const fs::path small = file("small.txt", "12345");
  // 2u << 20 is 2097152 bytes, and one more is just over the cap. The message rounds the size to
  // 2.0 MB, which is why it looks equal to its limit.
  const fs::path big = file("big.txt", std::string((2u << 20) + 1, 'x'));
  const fs::path link = temp_ / "link.txt";
  fs::create_symlink(small, link);
  struct Case {
    const char* label;
    fs::path path;
    std::uint64_t cap;
    InputFile::Links links;
    InputFileRefusal::Kind kind;
    std::string text;
  };
  // The refused link has no kind of its own: it arrives as a System refusal carrying the text of
  // ELOOP. The error numbers in these texts are those of Linux.
  const Case cases[] = {
      {"missing", temp_ / "none", kNoFileSizeCap, InputFile::Links::Follow, InputFileRefusal::Kind::System,
       "No such file or directory (os error 2)"},
      {"folder", temp_.path(), kNoFileSizeCap, InputFile::Links::Follow, InputFileRefusal::Kind::Folder,
       "Is a directory (os error 21)"},
      {"device", "/dev/zero", kNoFileSizeCap, InputFile::Links::Follow, InputFileRefusal::Kind::NotRegular,
       "不是普通文件，已拒绝读取: /dev/zero"},
      {"over the cap", big, 2u << 20, InputFile::Links::Follow, InputFileRefusal::Kind::TooLarge,
       "文件过大（2.0 MB，上限 2 MB）"},
      {"a link where links are refused", link, kNoFileSizeCap, InputFile::Links::Refuse, InputFileRefusal::Kind::System,
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto opened = InputFile::try_open(c.path, c.cap, c.links);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_EQ(opened.error().to_error(c.path).text, c.text);
  }
  EXPECT_EQ(InputFile::open(small, 5).value().read_all().value(), "12345") << "the cap itself passes";
  EXPECT_EQ(InputFile::open(link, 5).value().read_all().value(), "12345") << "links are followed by default";
}

// A file that grows while it is read is held to the cap.
TEST_F(InputFileTest, AFileThatGrowsPastTheCapIsRefusedWhileRead) {
  const fs::path growing = file("growing.txt", "1234");
  const auto opened = InputFile::open(growing, 6);
  ASSERT_TRUE(opened);
  // Four bytes passed the cap of 6 at opening. Appending keeps the same file, so the open
  // descriptor now sees 8.
  std::ofstream(growing, std::ios::binary | std::ios::app) << "5678";
  const auto read = opened->read_all();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, AppErrorKind::InvalidInput);
  EXPECT_TRUE(read.error().text.starts_with("文件过大")) << read.error().text;
  const int out = ::open((temp_ / "copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  // Copying is held to the cap as well; a check made just at opening would let all 8 bytes
  // through.
  const Status copied = opened->copy_to_fd(out);
  ::close(out);
  ASSERT_FALSE(copied);
  EXPECT_TRUE(copied.error().text.starts_with("文件过大")) << copied.error().text;
}

}  // namespace
}  // namespace quarnelle
