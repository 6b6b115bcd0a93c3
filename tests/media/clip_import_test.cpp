// The user's own clips: what the content check accepts, where an imported
// clip goes and how it becomes the shot's finished video, chapter imports by
// position, and exporting a stored media file.

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "media_fixture.h"
#include "services/media/clip_import.h"
#include "support/temp_dir.h"
#include "support/test_clips.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

std::string box(std::uint32_t size, std::string_view type) {
  std::string bytes;
  for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>((size >> shift) & 0xFF);
  return bytes + std::string(type);
}

const std::string kMatroska("\x1A\x45\xDF\xA3", 4);

TEST(ClipContent, ContainerSignaturesDecide) {
  struct Case {
    std::string head;
    std::uint64_t size;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {kMatroska + "abc", 7, true},  // seven bytes of Matroska
      {box(8, "ftyp").substr(0, 7), 7, false},
      {box(24, "ftyp"), 24, true},
      {box(25, "ftyp"), 24, false},  // larger than the file
      {box(1, "mdat"), 100, true},   // a 64-bit size follows
      {box(0, "moov"), 100, true},   // runs to the end
      {box(7, "free"), 100, false},
      {box(16, "pnot"), 16, true},
      {box(16, "abcd"), 16, false},
      {"RIFF....", 100, false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_video_container(c.head, c.size), c.accepted) << c.head;
}

class ClipImport : public MediaTest {
 protected:
  ClipImport() = default;
  explicit ClipImport(SetupOptions options) : MediaTest(std::move(options)) {}
  fs::path source(std::string_view name, std::string_view bytes) const {
    fs::path file = outside_.path() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  TempDir outside_{"clips"};
  // Whole clips made by ffmpeg: an MP4 and a Matroska file.
  const std::string mp4_ = make_clip_file(outside_.path() / "made" / "clip.mp4");
  const std::string mkv_ = make_clip_file(outside_.path() / "made" / "clip.mkv");
};

TEST_F(ClipImport, AClipBecomesTheShotsFinishedVideoAndTheBatchLeavesItAlone) {
  video_provider();
  const auto shot = new_shot();
  const std::string& bytes = mp4_;
  ASSERT_FALSE(bytes.empty());
  ojson task = ok("import_shot_video", {{"shotId", shot}, {"srcPath", source("Take.MOV", bytes).string()}});
  EXPECT_EQ(task["kind"], "video");
  EXPECT_EQ(task["status"], "done");
  EXPECT_EQ(task["provider_id"], nullptr);
  const std::string path = task["result_path"].get<std::string>();
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_videos/{}/{}/shot_{}_", work_, chapter_, shot))) << path;
  EXPECT_TRUE(path.ends_with("_import.mov")) << path;
  std::ifstream copied(app.data_dir() / path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), bytes);
  EXPECT_TRUE(app.events->payloads("media://task-progress").empty());

  ojson outcome = ok("generate_chapter_videos", {{"chapterId", chapter_}});
  EXPECT_EQ(outcome["skipped_shot_ids"], ojson::array({shot}));

  ojson bare = ok("import_shot_video", {{"shotId", shot}, {"srcPath", source("noext", mkv_).string()}});
  EXPECT_TRUE(bare["result_path"].get<std::string>().ends_with("_import.mp4"));
}

// The clock stands still: every import happens within the same second.
class ClipImportInOneSecond : public ClipImport {
 protected:
  ClipImportInOneSecond() : ClipImport(stopped_clock()) {}
  static SetupOptions stopped_clock() {
    SetupOptions options = quick_video_polls();
    options.clock = std::make_shared<ManualClock>();
    return options;
  }
};

TEST_F(ClipImportInOneSecond, EachImportKeepsItsOwnFile) {
  const auto shot = new_shot();
  const std::string first_bytes = mkv_;
  const std::string second_bytes = make_clip_file(outside_.path() / "made" / "longer.mkv", 0.8);
  ASSERT_NE(first_bytes, second_bytes);
  ojson first = ok("import_shot_video", {{"shotId", shot}, {"srcPath", source("a.mkv", first_bytes).string()}});
  ojson second = ok("import_shot_video", {{"shotId", shot}, {"srcPath", source("b.mkv", second_bytes).string()}});
  const std::string first_path = first["result_path"].get<std::string>();
  const std::string second_path = second["result_path"].get<std::string>();
  EXPECT_NE(first_path, second_path);
  EXPECT_TRUE(second_path.ends_with("_2_import.mkv")) << second_path;
  const auto stored = [&](const std::string& relative) {
    std::ifstream in(app.data_dir() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(stored(first_path), first_bytes);
  EXPECT_EQ(stored(second_path), second_bytes);
  EXPECT_EQ(tasks(shot)[1]["result_path"], first_path);  // the earlier row still names its own file
}

TEST_F(ClipImport, RefusalsLeaveNothingBehind) {
  const auto shot = new_shot();
  struct Case {
    ojson args;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {{{"shotId", 999}, {"srcPath", source("a.mp4", kMatroska).string()}}, "NOT_FOUND", "未找到: 分镜 '999' 不存在"},
      {{{"shotId", shot}, {"srcPath", (outside_.path() / "missing.mp4").string()}},
       "INVALID_INPUT",
       "参数无效: 视频文件不存在"},
      {{{"shotId", shot}, {"srcPath", outside_.path().string()}}, "INVALID_INPUT", "参数无效: 视频文件不存在"},
      {{{"shotId", shot}, {"srcPath", source("fake.mp4", box(999, "ftyp")).string()}},
       "INVALID_INPUT",
       "参数无效: 文件内容不是受支持的视频（mp4 / mov / m4v / webm / mkv），请确认选对了文件"},
  };
  for (const auto& c : cases) expect_error(call("import_shot_video", c.args), c.code, c.message);
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
  EXPECT_FALSE(fs::exists(app.data_dir() / "storyboard_videos"));
}

// A clip that starts like a video but cannot be read through is refused at
// once, with what is wrong, instead of breaking the film later.
TEST_F(ClipImport, DamagedClipsAreRefusedAtImport) {
  const auto shot = new_shot();
  const std::string fast = make_clip_file(outside_.path() / "made" / "fast.mp4", 1.0, true);
  ASSERT_FALSE(mp4_.empty() || fast.empty());
  const std::string no_format =
      "参数无效: 视频文件无法读取：读不出文件的格式信息，文件可能只拷贝了一半或已损坏，请换一个完整的视频文件再导入";
  const std::string cut_short = "参数无效: 视频文件无法读取：文件中途损坏或被截断，请换一个完整的视频文件再导入";
  struct Case {
    std::string what, bytes, message;
  };
  const std::vector<Case> cases = {
      {"half a clip, its index at the end lost", first_half(mp4_), no_format},
      {"half a clip, bytes scrambled", scrambled(first_half(mp4_), 40, 400), no_format},
      {"half of a clip whose index comes first", first_half(fast), cut_short},
      {"the index of a whole clip scrambled", scrambled(fast, 40, 600),
       "参数无效: 视频文件无法读取：文件里没有可用的画面，请换一个完整的视频文件再导入"},
      {"half a Matroska clip", first_half(mkv_), cut_short},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(looks_like_video_container(c.bytes.substr(0, 8), c.bytes.size())) << "not past the first check";
    expect_error(call("import_shot_video", {{"shotId", shot}, {"srcPath", source("damaged.mp4", c.bytes).string()}}),
                 "INVALID_INPUT", c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
  // The same clip whole is taken.
  EXPECT_EQ(ok("import_shot_video", {{"shotId", shot}, {"srcPath", source("whole.mp4", fast).string()}})["status"],
            "done");
}

TEST_F(ClipImport, ChapterImportsPairFilesWithShotsByPosition) {
  const auto first = new_shot();
  const auto second = new_shot();
  const auto good = source("a.webm", mkv_).string();
  const auto bad = source("b.mp4", "not a video").string();
  EXPECT_EQ(ok("import_chapter_videos", {{"chapterId", chapter_}, {"srcPaths", {good, good, good}}}), 2);
  EXPECT_EQ(tasks(first).size(), 1u);
  EXPECT_TRUE(tasks(second)[0]["result_path"].get<std::string>().ends_with("_1_import.webm"));
  EXPECT_EQ(ok("import_chapter_videos", {{"chapterId", chapter_}, {"srcPaths", {bad, good}}}), 1);
  expect_error(call("import_chapter_videos", {{"chapterId", chapter_}, {"srcPaths", ojson::array()}}), "INVALID_INPUT",
               "参数无效: 未选择任何视频文件");
  const auto empty_chapter = new_chapter(work_, "空章");
  expect_error(call("import_chapter_videos", {{"chapterId", empty_chapter}, {"srcPaths", {good}}}), "INVALID_INPUT",
               "参数无效: 本章还没有分镜，无法导入视频");
}

TEST_F(ClipImport, ExportCopiesOnlyStoredMediaFiles) {
  const auto shot = new_shot();
  ojson task = ok("import_shot_video", {{"shotId", shot}, {"srcPath", source("a.mkv", mkv_).string()}});
  const fs::path dest = outside_.path() / "out.mkv";
  std::ofstream(dest) << "old";
  ok("export_media_file", {{"relPath", task["result_path"]}, {"dest", dest.string()}});
  std::ifstream exported(dest, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exported), {}), mkv_);

  const std::string refused =
      "参数无效: relPath 只能是媒体产物的相对路径（取自分镜的 image_path、媒体任务的 result_path 等，如 "
      "storyboard_images/…），不接受绝对路径或其它目录";
  for (std::string rel : {(app.data_dir() / task["result_path"].get<std::string>()).string(),
                          std::string("storyboard_videos/../app.db"), std::string("app.db")})
    expect_error(call("export_media_file", {{"relPath", rel}, {"dest", dest.string()}}), "INVALID_INPUT", refused);
  expect_error(call("export_media_file", {{"relPath", "storyboard_videos"}, {"dest", dest.string()}}), "NOT_FOUND",
               "未找到: 文件不存在或已被删除");
  expect_error(call("export_media_file", {{"relPath", "storyboard_videos/none.mp4"}, {"dest", dest.string()}}),
               "NOT_FOUND", "未找到: 文件不存在或已被删除");
}

}  // namespace
}  // namespace quarnelle::testing
