// The media scheme's answers without a window: byte ranges read as the HTTP
// standard writes them and answered exactly, bodies streamed from the file in
// small pieces, a file cut short failing its body, and a FIFO refused at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "ferrowick/shell/asset_scope.h"
#include "ferrowick/shell/byte_range.h"
#include "ferrowick/shell/file_range_stream.h"
#include "ferrowick/shell/media_answer.h"
#include "shared/sha256.h"

namespace ferrowick::shell {
namespace {

using namespace std::chrono_literals;

// A data folder with a media folder in the scope, removed at the end.
class MediaAnswerTest : public ::testing::Test {
 protected:
  MediaAnswerTest() {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "storyboard_videos/3");
  }
  ~MediaAnswerTest() override { std::filesystem::remove_all(root_); }

  std::filesystem::path media(const std::string& name) const { return root_ / "storyboard_videos/3" / name; }

  // A file of `size` bytes whose byte i is pattern_byte(i), written in pieces.
  std::filesystem::path patterned(const std::string& name, std::uint64_t size) const {
    const auto path = media(name);
    std::ofstream out(path, std::ios::binary);
    std::string piece;
    for (std::uint64_t at = 0; at < size;) {
      piece.clear();
      for (; piece.size() < (1u << 20) && at < size; ++at) piece.push_back(pattern_byte(at));
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    return path;
  }
  static char pattern_byte(std::uint64_t at) { return static_cast<char>((at * 31 + at / 65536) & 0xFF); }
  static std::string pattern(std::uint64_t first, std::uint64_t length) {
    std::string bytes;
    for (std::uint64_t at = first; at < first + length; ++at) bytes.push_back(pattern_byte(at));
    return bytes;
  }

  MediaAnswer answer(const std::filesystem::path& file, std::optional<std::string_view> range) const {
    return answer_media_request(scope_, file.string(), range);
  }

  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("ferrowick-media-" + std::to_string(::getpid()));
  AssetScope scope_{{"$APPDATA/storyboard_videos/**/*"}, root_};
};

struct StreamRead {
  std::string bytes;
  std::optional<std::string> error;
  int error_code = 0;
};

// Reads the stream to its end in pieces of `piece` bytes, as the web view does.
StreamRead read_stream(GInputStream* stream, std::size_t piece = 8192) {
  StreamRead read;
  std::string buffer(piece, '\0');
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
    if (got < 0) {
      read.error = error->message;
      read.error_code = error->code;
      g_error_free(error);
      return read;
    }
    if (got == 0) return read;
    read.bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::string header_of(const MediaAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "(none)";
}

// Every form a page or player might send, against a file of 1,000 bytes: what
// the standard allows is answered exactly, anything else gets the whole file,
// and a range that starts past the end gets 416.
TEST_F(MediaAnswerTest, RangeHeadersAreAnsweredExactlyOrNotAtAll) {
  constexpr int kWhole = 200;
  constexpr int kPart = 206;
  constexpr int kNone = 416;
  struct Case {
    std::optional<std::string_view> header;
    int status;
    std::uint64_t first = 0;
    std::uint64_t last = 999;
  };
  const Case cases[] = {
      {std::nullopt, kWhole},
      {"bytes=0-10", kPart, 0, 10},
      {"bytes=5-10", kPart, 5, 10},
      {"bytes=0-0", kPart, 0, 0},
      {"bytes=999-999", kPart, 999, 999},
      {"bytes=990-", kPart, 990, 999},
      {"bytes=0-", kPart, 0, 999},
      {"bytes=500-5000", kPart, 500, 999},
      {"bytes=-10", kPart, 990, 999},
      {"bytes=-1000", kPart, 0, 999},
      {"bytes=-2000", kPart, 0, 999},
      // Leading zeros are digits like any other, however many.
      {"bytes=000000000000000000000000000000005-10", kPart, 5, 10},
      {"bytes=5-000000000000000000000000000000010", kPart, 5, 10},
      {"bytes=-0000000000000000000000000000000010", kPart, 990, 999},
      {"bytes=5-99999999999999999999999999999", kPart, 5, 999},
      {"bytes=-99999999999999999999999999999", kPart, 0, 999},
      {"Bytes=5-10", kPart, 5, 10},
      {"BYTES=5-10", kPart, 5, 10},
      {" bytes=5-10\t", kPart, 5, 10},  // blanks around the value are not part of it
      {"bytes=5-10,", kPart, 5, 10},    // an empty list element is skipped
      // Malformed: the whole file.
      {"bytes= 0-10", kWhole},
      {"bytes=0 -10", kWhole},
      {"bytes=0- 10", kWhole},
      {"bytes=0-10 x", kWhole},
      {"bytes =0-10", kWhole},
      {"bytes=+5-10", kWhole},
      {"bytes=5-+10", kWhole},
      {"bytes=-+5", kWhole},
      {"bytes=-5-", kWhole},
      {"bytes=5--10", kWhole},
      {"bytes=5-3", kWhole},
      {"bytes=0x5-10", kWhole},
      {"bytes=\xef\xbc\x95-10", kWhole},  // a full-width digit
      {"bytes=5", kWhole},
      {"bytes=-", kWhole},
      {"bytes=", kWhole},
      {"bytes=,", kWhole},
      {"bytes 5-10", kWhole},
      {"items=0-10", kWhole},
      {"", kWhole},
      // Several ranges are not served in parts.
      {"bytes=5-10,20-30", kWhole},
      {"bytes=5-10 , 20-30", kWhole},
      {"bytes=5-10,1000-", kWhole},
      {"bytes=5-10,20-1", kWhole},  // one of them malformed
      // None of the ranges starts inside the file.
      {"bytes=1000-", kNone},
      {"bytes=1000-2000", kNone},
      {"bytes=99999999999999999999999999999-", kNone},
      {"bytes=-0", kNone},
      {"bytes=1000-,-0", kNone},
  };
  const auto file = patterned("clip.mp4", 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? "Range: " + std::string(*c.header) : "no Range");
    MediaAnswer got = answer(file, c.header);
    ASSERT_EQ(got.refusal, MediaAnswer::Refusal::None);
    EXPECT_EQ(got.status, c.status);
    if (c.status == kNone) {
      EXPECT_FALSE(got.file.has_value());
      EXPECT_EQ(header_of(got, "Content-Range"), "bytes */1000");
      EXPECT_EQ(header_of(got, "Content-Length"), "0");
      continue;
    }
    const std::uint64_t length = c.last - c.first + 1;
    EXPECT_EQ(header_of(got, "Content-Length"), std::to_string(length));
    EXPECT_EQ(
        header_of(got, "Content-Range"),
        c.status == kPart ? "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/1000" : "(none)");
    ASSERT_TRUE(got.file.has_value());
    GInputStream* body = new_file_range_stream(std::move(*got.file), got.first, got.length);
    const StreamRead read = read_stream(body);
    g_object_unref(body);
    EXPECT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.bytes, pattern(c.first, length));
  }
}

TEST_F(MediaAnswerTest, AnEmptyFileHasNoRangeToServe) {
  const auto empty = patterned("empty.mp4", 0);
  EXPECT_EQ(answer(empty, std::nullopt).status, 200);
  EXPECT_EQ(answer(empty, "bytes=-5").status, 200);
  const MediaAnswer none = answer(empty, "bytes=0-");
  EXPECT_EQ(none.status, 416);
  EXPECT_EQ(header_of(none, "Content-Range"), "bytes */0");
}

// A long range of a large file is served exactly, through the same small
// pieces as any other: memory does not grow with the range.
TEST_F(MediaAnswerTest, ALongRangeIsStreamedExactlyInSmallPieces) {
  constexpr std::uint64_t kFileBytes = 80ull << 20;
  constexpr std::uint64_t kFirst = 1000;
  constexpr std::uint64_t kLength = 70'000'000;
  const auto file = patterned("long.mp4", kFileBytes);
  const auto resident_bytes = []() -> std::uint64_t {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  };
  const std::string range = "bytes=" + std::to_string(kFirst) + "-" + std::to_string(kFirst + kLength - 1);
  MediaAnswer got = answer(file, range);
  ASSERT_EQ(got.status, 206);
  EXPECT_EQ(header_of(got, "Content-Length"), "70000000");
  GInputStream* body = new_file_range_stream(std::move(*got.file), got.first, got.length);

  const std::uint64_t before = resident_bytes();
  std::uint64_t peak = before;
  quarnelle::Sha256 served;
  quarnelle::Sha256 expected;
  std::uint64_t total = 0;
  std::string buffer(8192, '\0');
  std::string wanted;
  for (;;) {
    const gssize got_bytes = g_input_stream_read(body, buffer.data(), buffer.size(), nullptr, nullptr);
    ASSERT_GE(got_bytes, 0);
    if (got_bytes == 0) break;
    const auto size = static_cast<std::size_t>(got_bytes);
    served.update(std::string_view(buffer.data(), size));
    wanted.resize(size);
    for (std::size_t i = 0; i < size; ++i) wanted[i] = pattern_byte(kFirst + total + i);
    expected.update(wanted);
    total += size;
    if (total % (8u << 20) < size) peak = std::max(peak, resident_bytes());
  }
  g_object_unref(body);
  EXPECT_EQ(total, kLength);
  EXPECT_EQ(served.finish(), expected.finish());
  // Loose: the old answer held the whole range (70 MB) in memory.
  EXPECT_LT(peak - before, 16ull << 20) << "memory grew with the range";
}

// A file cut short while it is served fails the body once it runs out,
// instead of ending it early as if it were whole; one that grows is served
// up to the length that was answered.
TEST_F(MediaAnswerTest, AFileCutShortWhileServedFailsTheBody) {
  const auto file = patterned("cut.mp4", 1 << 20);
  MediaAnswer got = answer(file, std::nullopt);
  ASSERT_EQ(got.status, 200);
  GInputStream* body = new_file_range_stream(std::move(*got.file), got.first, got.length);
  std::string first(65536, '\0');
  ASSERT_EQ(g_input_stream_read(body, first.data(), first.size(), nullptr, nullptr), 65536);
  std::filesystem::resize_file(file, 100'000);
  const StreamRead rest = read_stream(body);
  g_object_unref(body);
  ASSERT_TRUE(rest.error.has_value());
  EXPECT_EQ(rest.error_code, G_IO_ERROR_PARTIAL_INPUT);
  EXPECT_EQ(rest.bytes.size(), 100'000u - 65536u);

  MediaAnswer grown = answer(file, "bytes=99990-");
  ASSERT_EQ(grown.status, 206);
  GInputStream* tail = new_file_range_stream(std::move(*grown.file), grown.first, grown.length);
  std::ofstream(file, std::ios::binary | std::ios::app) << "more bytes";
  const StreamRead read = read_stream(tail);
  g_object_unref(tail);
  EXPECT_FALSE(read.error);
  EXPECT_EQ(read.bytes, pattern(99990, 10));
}

// A FIFO placed in a media folder is refused at once: nothing waits for a
// writer (the scheme answers on the main loop).
TEST_F(MediaAnswerTest, AFifoInAMediaFolderIsRefusedAtOnce) {
  const auto fifo = media("pipe.mp4");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto answered = std::async(std::launch::async, [&] { return answer(fifo, "bytes=0-"); });
  if (answered.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the media answer waited for the FIFO's writer";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
    if (writer >= 0) ::close(writer);
  }
  const MediaAnswer got = answered.get();
  EXPECT_EQ(got.refusal, MediaAnswer::Refusal::Unreadable);
  EXPECT_EQ(got.reason, "不是普通文件，已拒绝读取: " + std::filesystem::canonical(fifo).string());
  EXPECT_FALSE(got.file.has_value());
  // Outside the scope stays refused as before.
  EXPECT_EQ(answer(root_ / "elsewhere.mp4", std::nullopt).refusal, MediaAnswer::Refusal::OutsideScope);
}

}  // namespace
}  // namespace ferrowick::shell
