// Freeze frames: the clip's last frame taken by ffmpeg (Debian's, or a
// stand-in that fails in a chosen way), the shot picture as the fallback, and
// the clean-up of freeze pictures a new export no longer uses.

#include "services/jianying/freeze_frames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "jianying/draft_fixtures.h"
#include "shared/image/picture_header.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quarnelle::jianying {
namespace {

namespace fs = std::filesystem;

// Expected whenever the shot picture takes the place of the clip's last frame; a frame from the
// clip carries no notice.
constexpr std::string_view kNotice = "配音比视频长，定格段用的是该镜出图而非视频末帧（无 ffmpeg 或抽帧失败）";

class FreezeFrameTest : public ::testing::Test {
 protected:
  testing::TempDir temp{"freeze"};
  fs::path data_dir = temp / "data";
  fs::path draft = temp / "drafts" / "第一章";
  fs::path clip = data_dir / "storyboard_videos/1/clip.mp4";
  fs::path runs = temp / "runs.log";
  fs::path fake = temp / "bin" / "ffmpeg";
  std::string picture = "storyboard_images/1/shot.png";
  testing::LogCapture log{"quarnelle_lib::services::jianying"};

  void SetUp() override {
    testing::write_fixture_file(clip, "a clip the stand-ins never read");
    // 90 by 160 differs from the real clip's 180 by 320, so the size of a result tells which of
    // the two it came from.
    testing::make_png(data_dir / picture, 90, 160);
  }
  std::optional<FreezeFrame> freeze(FfmpegLookup ffmpeg, std::optional<fs::path> clip_file,
                                    std::optional<std::string> image_path) {
    return make_freeze_frame(data_dir, draft, ffmpeg, 7, clip_file, image_path);
  }
  std::optional<FreezeFrame> freeze_with_fake(std::string_view body) {
    testing::write_fake_ffmpeg(fake, runs, body);
    return freeze(FfmpegLookup::known(fake.string()), clip, picture);
  }
  void expect_picture_fallback(const std::optional<FreezeFrame>& frame) {
    // On failure this leaves the helper but not the calling test, so the checks after the call
    // still run.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->path, data_dir / picture);
    EXPECT_EQ(frame->notice, kNotice);
  }
};

TEST_F(FreezeFrameTest, TakesTheClipsLastFrameWithOneFfmpegRunReplacingAnOldPicture) {
  testing::make_clip(clip, 180, 320, 30, 1.0);
  const fs::path expected = draft / "materials" / "freeze_7.png";
  testing::write_fixture_file(expected, "an old freeze picture");
  auto frame = freeze(FfmpegLookup::known("ffmpeg"), clip, picture);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->path, expected);
  EXPECT_EQ(frame->notice, std::nullopt);
  EXPECT_EQ(read_picture_file_dimensions(expected), (PictureDimensions{180, 320}));
  // An attempt that writes no file logs a line, so an empty log means the first attempt already
  // gave the frame.
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(FreezeFrameTest, DecodesTheWholeClipWhenTheLastSecondGaveNoPicture) {
  // Writes its output only when asked for the whole clip.
  auto frame = freeze_with_fake(R"(case "$*" in *-sseof*) exit 0;; esac
for last; do :; done; printf png > "$last")");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->path, draft / "materials" / "freeze_7.png");
  EXPECT_EQ(frame->notice, std::nullopt);
  const std::string output = (draft / "materials" / "freeze_7.png").string();
  // The runner asks ffmpeg to mark each line's level, so a failure can lead
  // with its first error.
  const std::string marked = "-loglevel level+info ";
  // Both runs write each decoded frame over the same file (-update 1), so the last frame is what
  // stays. The first seeks to one second before the end, which spares decoding a long clip; the
  // second reads from the start.
  EXPECT_EQ(
      testing::logged_runs(runs),
      (std::vector<std::string>{marked + "-y -sseof -1 -i " + clip.string() + " -map 0:v:0 -an -update 1 " + output,
                                marked + "-y -i " + clip.string() + " -map 0:v:0 -an -update 1 " + output}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[剪映草稿] 抽取末帧未产生文件（只解码末 1 秒）: " + output});
}

TEST_F(FreezeFrameTest, FallsBackToTheShotPictureWhenFfmpegFailsOrIsMissing) {
  // Both attempts run and write nothing.
  expect_picture_fallback(freeze_with_fake("exit 0"));
  // Status 0 without a file does not end the attempts, so the whole clip is tried too, and each
  // attempt logs one line.
  EXPECT_EQ(testing::logged_runs(runs).size(), 2u);
  EXPECT_EQ(log.messages().size(), 2u);
  EXPECT_NE(log.messages().back().find("（整段解码）"), std::string::npos);

  // A failing run ends the attempts at once.
  fs::remove(runs);
  // A second capture, so that the two lines of the first part are not counted with this failure.
  testing::LogCapture failures{"quarnelle_lib::services::jianying"};
  expect_picture_fallback(freeze_with_fake("echo 'bad input' >&2; exit 1"));
  EXPECT_EQ(testing::logged_runs(runs).size(), 1u);
  EXPECT_EQ(failures.messages(),
            std::vector<std::string>{"[剪映草稿] 抽取末帧失败，回退用出图: ffmpeg 处理失败:\nbad input"});

  // No ffmpeg, or no clip: nothing runs.
  fs::remove(runs);
  // The blanks around the picture path must be trimmed, as the result is compared with the plain
  // path.
  expect_picture_fallback(freeze(FfmpegLookup::known(std::nullopt), clip, "  " + picture + " "));
  FfmpegLookup unused{data_dir};
  expect_picture_fallback(freeze(std::move(unused), std::nullopt, picture));
  EXPECT_FALSE(fs::exists(runs));
  EXPECT_FALSE(fs::exists(draft / "materials" / "freeze_7.png"));
}

TEST_F(FreezeFrameTest, GivesNothingWithoutAUsableShotPicture) {
  const FfmpegLookup none = FfmpegLookup::known(std::nullopt);
  testing::LogCapture media_log{"quarnelle_lib::services::media"};
  for (const std::optional<std::string>& image :
       std::initializer_list<std::optional<std::string>>{std::nullopt, "", "   ", "storyboard_images/1/missing.png",
                                                         "storyboard_images/1", "../outside.png", "notes/shot.png"}) {
    // Makes sure the bare folder path names something that exists, so that case is about a folder
    // and not a missing file.
    fs::create_directories(data_dir / "storyboard_images/1");
    EXPECT_FALSE(freeze(none, clip, image)) << image.value_or("(none)");
  }
  // The refused paths are logged by the media path rules.
  EXPECT_EQ(media_log.messages().size(), 2u);
}

// A removable name is freeze_, then digits, then .png. Of the nine files freeze_7.png and
// freeze_12.png go; freeze_8.png fits too but is in the list of pictures to keep.
TEST(FreezeFrameCleanUp, RemovesOnlyFreezePicturesTheNewDraftDoesNotUse) {
  testing::TempDir draft{"freeze-clean"};
  const fs::path materials = draft / "materials";
  for (const char* name : {"freeze_7.png", "freeze_8.png", "freeze_12.png", "freeze_.png", "freeze_7a.png",
                           "freeze_7.jpg", "Freeze_9.png", "cover.png", "freeze_9.png.tmp"}) {
    testing::write_fixture_file(materials / name, "x");
  }
  fs::create_directories(materials / "freeze_10.png");  // a folder named like one stays
  remove_stale_freeze_frames(draft.path(), {materials / "freeze_8.png", draft / "elsewhere" / "shot.png"});

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(materials)) left.push_back(entry.path().filename().string());
  // A folder listing has no fixed order; sorted by bytes, the name with the capital F comes first.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"Freeze_9.png", "cover.png", "freeze_.png", "freeze_10.png", "freeze_7.jpg",
                                            "freeze_7a.png", "freeze_8.png", "freeze_9.png.tmp"}));

  remove_stale_freeze_frames(draft / "no such draft", {});  // nothing to list: no failure
}

}  // namespace
}  // namespace quarnelle::jianying
