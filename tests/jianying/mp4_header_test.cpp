// The MP4 header reader on hand-made boxes (exact numbers, odd layouts) and on
// clips made by Debian's ffmpeg.

#include "services/jianying/mp4_header.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "jianying/draft_fixtures.h"
#include "support/temp_dir.h"

namespace quarnelle::jianying {
namespace {

namespace fs = std::filesystem;
using testing::be_bytes;
using testing::movie_header;
using testing::mp4_box;
using testing::track;

TEST(Mp4Header, ReadsTheMovieDurationAndTheFirstPictureTrackWithItsH264Size) {
  // Sound first, a subtitle track, then the picture whose sample entry says
  // 1080×1920 while its track header (display size) says 608×1080.
  const std::string moov = movie_header(30000, 125125) + track("soun", 0, 0) + track("sbtl", 0, 0) +
                           track("vide", 608, 1080, std::pair{1080u, 1920u}) + track("vide", 640, 480);
  auto header = parse_mp4_movie_box(moov);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->timescale, 30000u);
  EXPECT_EQ(header->duration, 125125u);
  EXPECT_EQ(mp4_duration_us(*header), 4170000);  // 4.170833 s cut to whole milliseconds
  const Mp4Track* video = first_video_track(*header);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(std::pair(video->width, video->height), std::pair(1080u, 1920u));

  // Without a sample entry the track header's size counts; a picture track of
  // size zero is passed over.
  header = parse_mp4_movie_box(movie_header(600, 1799, true) + track("vide", 0, 0) + track("vide", 720, 1280));
  ASSERT_TRUE(header);
  EXPECT_EQ(mp4_duration_us(*header), 2998000);
  video = first_video_track(*header);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(std::pair(video->width, video->height), std::pair(720u, 1280u));

  // Only sound: a header, but no picture track.
  header = parse_mp4_movie_box(movie_header(1000, 5000) + track("soun", 0, 0));
  ASSERT_TRUE(header);
  EXPECT_EQ(first_video_track(*header), nullptr);

  // A duration that would overflow 64 bits once scaled saturates.
  header = parse_mp4_movie_box(movie_header(1, UINT64_MAX, true));
  ASSERT_TRUE(header);
  EXPECT_EQ(mp4_duration_us(*header), INT64_MAX);
}

TEST(Mp4Header, RefusesHeadersItCannotUse) {
  EXPECT_FALSE(parse_mp4_movie_box(movie_header(0, 125125) + track("vide", 720, 1280)));  // timescale 0
  EXPECT_FALSE(parse_mp4_movie_box(track("vide", 720, 1280)));                           // no movie header
  EXPECT_FALSE(parse_mp4_movie_box(movie_header(1000, 5000).substr(0, 20)));              // cut short
  EXPECT_FALSE(parse_mp4_movie_box(""));

  testing::TempDir dir;
  EXPECT_FALSE(read_mp4_header(dir / "missing.mp4"));
  testing::write_fixture_file(dir / "text.mp4", "not a movie at all");
  EXPECT_FALSE(read_mp4_header(dir / "text.mp4"));
  // A box whose size runs past the end of the file.
  testing::write_fixture_file(dir / "cut.mp4", be_bytes(4096, 4) + "moov" + movie_header(1000, 5000));
  EXPECT_FALSE(read_mp4_header(dir / "cut.mp4"));
}

TEST(Mp4Header, FindsTheHeaderOfFfmpegClipsBeforeOrAfterTheMediaData) {
  testing::TempDir dir;
  const fs::path tail = dir / "tail.mp4", front = dir / "front.mp4";
  testing::make_clip(tail, 320, 568, 100, 2.99);                             // moov after mdat
  testing::make_clip(front, 360, 640, 30, 2.9, {"-movflags", "+faststart"});  // moov first
  for (const auto& [file, width, height, us] : {std::tuple{tail, 320u, 568u, 2990000}, {front, 360u, 640u, 2900000}}) {
    auto header = read_mp4_header(file);
    ASSERT_TRUE(header) << file;
    EXPECT_EQ(mp4_duration_us(*header), us) << file;
    const Mp4Track* video = first_video_track(*header);
    ASSERT_NE(video, nullptr) << file;
    EXPECT_EQ(std::pair(video->width, video->height), std::pair(width, height)) << file;
  }
}

}  // namespace
}  // namespace quarnelle::jianying
