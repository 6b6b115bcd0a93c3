// Pictures brought in by the user: the thorough file check, single and
// chapter imports with their names and rows, and gallery thumbnails.

#include <fstream>

#include <fmt/format.h>

#include "services/storyboard/image_validation.h"
#include "shared/base64.h"
#include "shared/time_format.h"
#include "storyboard_fixture.h"
#include "support/log_capture.h"
#include "support/picture_fixtures.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// Feeds crafted picture bytes to the file check, the import commands and the thumbnail command,
// and compares what comes back with exact messages, paths and sizes. The validation tests call the
// functions directly on temporary files or byte strings. The PictureImport tests go through the
// app's commands, then look at the stored files, candidate rows and log. Stored names hold a time
// stamp, so the fixture and the app share one clock that the tests do not advance, which makes the
// names predictable.
std::shared_ptr<ManualClock> fixed_clock() { return std::make_shared<ManualClock>(); }

SetupOptions with_clock(std::shared_ptr<ManualClock> clock) {
  SetupOptions options;
  options.clock = std::move(clock);
  return options;
}

// A solid PNG or WebP compresses to very little, so the cases pad it past the 1024-byte minimum.
// The JPEG is a busy picture so that it is large enough without padding.
const std::string kPng = encode_fixture(solid_picture(40, 30, {10, 200, 30}), PictureFormat::Png);
const std::string kJpeg = encode_fixture(busy_picture(40, 30), PictureFormat::Jpeg);
const std::string kWebp = encode_fixture(solid_picture(40, 30, {10, 200, 30}), PictureFormat::WebP);

// Each refused file is made to pass the checks before the one it is meant to fail. For example,
// picture.gif holds a good PNG of 2000 bytes, so only its extension can be the reason.
TEST(ImageValidation, RefusalsInTheirOrder) {
  TempDir dir("validation");
  // Writes the file and hands back its path, so a row can create its own file while the table is
  // being built.
  auto file = [&](std::string name, std::string bytes) {
    fs::path path = dir.path() / name;
    write_fixture_file(path, bytes);
    return path;
  };
  // Cuts off the last two bytes, the FF D9 end marker.
  const std::string truncated_jpeg = kJpeg.substr(0, kJpeg.size() - 2);
  // A RIFF header keeps its length in bytes 4 to 7, low byte first, so a 1 in byte 6 adds 65536.
  // Padding to 1100 bytes gets the file past the minimum size and on to the length check.
  std::string webp_short = padded(kWebp, 1100);
  webp_short[6] = 0x01;  // declares 64 KiB more than the file holds
  fs::create_directories(dir.path() / "folder.png");
  struct Case {
    fs::path path;
    std::string message;  // empty: accepted
    std::string ext = "";
  };
  // The reported type follows the content: named.jpeg holds a PNG and gives png. exact.PNG shows
  // that the extension's case does not matter and that 1024 bytes is enough, and tail.jpg that
  // bytes after the JPEG end marker are allowed.
  const std::vector<Case> cases = {
      {dir.path() / "missing.png", "图片文件不存在"},
      {dir.path() / "folder.png", "图片文件不存在"},
      {file("picture.gif", padded(kPng, 2000)), "仅支持 png / jpg / jpeg / webp 图片"},
      {file("no_extension", padded(kPng, 2000)), "仅支持 png / jpg / jpeg / webp 图片"},
      {file("small.png", padded(kPng, 1023)), "图片文件过小（1023 字节，至少 1024 字节），疑似损坏"},
      {file("exact.PNG", padded(kPng, 1024)), "", "png"},
      {file("gif.png", padded("GIF89a" + std::string(10, 'x'), 2000)), "文件内容不是有效的 png / jpg / webp 图片"},
      {file("text.jpg", std::string(2000, 't')), "文件内容不是有效的 png / jpg / webp 图片"},
      {file("named.jpeg", padded(kPng, 2000)), "", "png"},
      {file("cut.jpg", padded(truncated_jpeg, 0)), "JPEG 文件不完整（缺少结束标记，疑似被截断），请重新导出后再导入"},
      {file("tail.jpg", padded(kJpeg, 3000)), "", "jpg"},
      {file("short.webp", webp_short), "WebP 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入"},
      {file("good.webp", padded(kWebp, 1100)), "", "webp"},
      {file("huge.png", padded(png_claiming_size(20000, 20000), 2000)), "图片像素过大（超过解码上限），请缩小后再导入"},
  };
  // Keeps cut.jpg above the minimum size; a smaller JPEG would be refused as too small and never
  // reach the end marker check.
  ASSERT_GT(kJpeg.size(), 1200u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    auto checked = validate_image_file(c.path);
    if (c.message.empty()) {
      ASSERT_TRUE(checked) << checked.error().text;
      EXPECT_EQ(checked->ext, c.ext);
      // The padding counts too: the bytes handed back are the whole file, not just the picture in
      // it.
      EXPECT_EQ(checked->bytes.size(), fs::file_size(c.path));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind, AppErrorKind::InvalidInput);
      EXPECT_EQ(checked.error().text, c.message);
    }
  }

  // A damaged PNG names the decoder's complaint.
  std::string damaged = padded(kPng, 2000);
  // The PNG signature (8 bytes) and the IHDR chunk (25 bytes) end at byte 33, so the change at
  // byte 40 leaves the type and size readable and shows up when the picture is decoded.
  damaged[40] ^= 0x5A;
  auto refused = validate_image_file(file("damaged.png", damaged));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("图片已损坏或无法解码：")) << refused.error().text;
}

TEST(ImageValidation, SizeLimitIsFiftyMebibytesInclusive) {
  TempDir dir("validation-size");
  // 50 * 1024 * 1024 bytes.
  const std::uintmax_t limit = 52428800;
  for (std::uintmax_t size : {limit, limit + 1}) {
    fs::path path = dir.path() / fmt::format("big{}.png", size);
    write_fixture_file(path, kPng);
    fs::resize_file(path, size);  // zero bytes after the picture, as a sparse file
    auto checked = validate_image_file(path);
    if (size == limit) {
      EXPECT_TRUE(checked) << checked.error().text;
    } else {
      ASSERT_FALSE(checked);
      // One byte over the limit still prints as 50 MB, because the message gives whole megabytes.
      EXPECT_EQ(checked.error().text, "图片文件过大（50 MB，上限 50 MB）");
    }
  }
}

TEST(ImageValidation, JpegMarkerWalk) {
  struct Case {
    std::string bytes;
    bool complete;
  };
  const std::string soi = "\xff\xd8";
  // A segment's length counts its own two bytes, so 00 04 skips two bytes of content. In the third
  // row those two are FF D9, and the walk then runs out of bytes without meeting a real end
  // marker. The explicit lengths keep the bytes after a \x00, where a plain literal would stop.
  const std::vector<Case> cases = {
      {soi + "\xff\xd9", true},
      {soi + std::string("\xff\xe0\x00\x04zz", 6) + "\xff\xd9", true},  // a segment skipped by its length
      {soi + std::string("\xff\xe0\x00\x04\xff\xd9", 6), false},       // the marker lies inside the segment
      {soi + std::string("\xff\x00\xff\xd0\xff\xff\xd9", 7), true},     // stuffing, restart, fill byte
      {soi + std::string("\xff\xe0\x00\x01", 4) + "\xff\xd9", false},   // a length under 2
      {soi + "\xff\xe0\x00", false},
      {soi + "\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(jpeg_reaches_end_marker(c.bytes), c.complete);
}

// Keeps hold of the clock given to the app, so that stamp() and folder() can rebuild the names the
// import is expected to choose.
class PictureImport : public StoryboardTest {
 protected:
  PictureImport() : PictureImport(fixed_clock()) {}
  // The base is initialised before clock_, so with_clock receives its copy of the pointer before
  // the parameter is moved into the member. The default constructor delegates here so that both
  // get the same clock.
  explicit PictureImport(std::shared_ptr<ManualClock> clock)
      : StoryboardTest(with_clock(clock)), clock_(std::move(clock)) {}

  std::string stamp() const { return format_local_time(clock_->wall_now(), LocalStampFormat::Compact); }
  // Puts the picked file beside the data directory, not in it, as a user's own file would be; the
  // import has to bring the bytes in.
  fs::path source(std::string name, std::string_view bytes) const {
    fs::path path = app.data_dir().parent_path() / "picked" / name;
    write_fixture_file(path, bytes);
    return path;
  }
  std::string folder() const { return fmt::format("storyboard_images/{}/{}", work_, chapter_); }

  std::shared_ptr<ManualClock> clock_;
};

TEST_F(PictureImport, OnePictureBecomesTheCurrentCandidate) {
  std::int64_t s = new_shot({{"image_prompt", "雨夜"}});
  // Starts as failed and without a picture, so the status and path checked below must come from
  // the import.
  set_picture(s, std::nullopt, "failed", "123");
  // A PNG under a .jpeg name: the stored name must end in .png, after the content.
  fs::path picked = source("a.jpeg", padded(kPng, 1500));
  ojson first = ok("import_shot_image", {{"shotId", s}, {"srcPath", picked.string()}});
  const std::string first_path = fmt::format("{}/shot_{}_{}_import.png", folder(), s, stamp());
  EXPECT_EQ(first["image_path"], first_path);
  EXPECT_EQ(first["status"], "done");
  EXPECT_TRUE(first["seed"].is_null());
  // The stored file must match byte for byte, padding included, so the picture is not encoded
  // again.
  std::ifstream stored(app.data_dir() / first_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), padded(kPng, 1500));

  // Within the same second the next file takes attempt number 2.
  ojson second = ok("import_shot_image", {{"shotId", s}, {"srcPath", picked.string()}});
  EXPECT_EQ(second["image_path"], fmt::format("{}/shot_{}_{}_2_import.png", folder(), s, stamp()));
  // The second import adds a candidate and keeps the first. With no generation behind them, they
  // have an empty prompt and no provider.
  ojson listed = ok("list_shot_images", {{"shotId", s}});
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& candidate : listed) {
    EXPECT_EQ(candidate["source"], "import");
    EXPECT_EQ(candidate["prompt_snapshot"], "");
    EXPECT_TRUE(candidate["provider_id"].is_null());
  }

  expect_error(call("import_shot_image", {{"shotId", 999}, {"srcPath", picked.string()}}), "NOT_FOUND",
               "未找到: 分镜 '999' 不存在");
  expect_error(call("import_shot_image", {{"shotId", s}, {"srcPath", source("x.bmp", kPng).string()}}),
               "INVALID_INPUT", "参数无效: 仅支持 png / jpg / jpeg / webp 图片");
  // Neither refused import left a row behind for this shot.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {}", s)), 2);
}

TEST_F(PictureImport, ChapterFilesGoToShotsByPosition) {
  std::vector<std::int64_t> shots = {new_shot(), new_shot(), new_shot()};
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.push_back(source(fmt::format("p{}.png", i), padded(kPng, 1200)).string());
  // The second file is refused, but the third still goes to the third shot and does not move up
  // into the free place.
  five[1] = source("bad.gif", kPng).string();
  // Has to exist before the import runs, so that it sees the warning about the surplus files.
  LogCapture log("quarnelle_lib::services::storyboard");
  ojson rows = ok("import_chapter_images", {{"chapterId", chapter_}, {"srcPaths", five}});
  // Five files for three shots give three rows; the surplus files are reported in the log and not
  // in the reply.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (ojson{{"path", five[0]}, {"ok", true}, {"shot_id", shots[0]}}));
  EXPECT_EQ(rows[1], (ojson{{"path", five[1]}, {"ok", false}, {"error", "仅支持 png / jpg / jpeg / webp 图片"},
                            {"shot_id", shots[1]}}));
  EXPECT_EQ(rows[2]["ok"], true);
  // The number before _import is the file's position counted from 0, so the third file has 2. The
  // log message further down counts from 1.
  EXPECT_EQ(shot(shots[0])["image_path"], fmt::format("{}/shot_{}_{}_0_import.png", folder(), shots[0], stamp()));
  EXPECT_TRUE(shot(shots[1])["image_path"].is_null());
  EXPECT_EQ(shot(shots[2])["image_path"], fmt::format("{}/shot_{}_{}_2_import.png", folder(), shots[2], stamp()));
  auto messages = log.messages();
  EXPECT_NE(std::ranges::find(messages, "导入图片：第 4 个文件无对应分镜（镜头数 3），忽略"), messages.end());

  // Two files for three shots: the third shot stays as it was.
  std::int64_t other_chapter = new_chapter(work_, "第二章");
  std::vector<std::int64_t> more = {new_shot({{"chapter_id", other_chapter}}), new_shot({{"chapter_id", other_chapter}}),
                                    new_shot({{"chapter_id", other_chapter}})};
  ojson two = ok("import_chapter_images", {{"chapterId", other_chapter}, {"srcPaths", {five[0], five[2]}}});
  EXPECT_EQ(two.size(), 2u);
  EXPECT_TRUE(shot(more[2])["image_path"].is_null());

  // An empty selection, or a chapter without shots, fails the whole command, unlike a bad file,
  // which only marks its own row.
  expect_error(call("import_chapter_images", {{"chapterId", chapter_}, {"srcPaths", ojson::array()}}), "INVALID_INPUT",
               "参数无效: 未选择任何图片文件");
  expect_error(call("import_chapter_images", {{"chapterId", new_chapter(work_, "空")}, {"srcPaths", {five[0]}}}),
               "INVALID_INPUT", "参数无效: 本章还没有分镜，无法导入图片");
}

TEST_F(PictureImport, ThumbnailsFitTheEdge) {
  std::int64_t s = new_shot();
  // Writes the bytes and adds the candidate row directly, without going through the import and its
  // checks, so that broken and oversized pictures can be stored too.
  auto candidate_for = [&](std::string name, const std::string& bytes) {
    put_file(folder() + "/" + name, 0);
    write_fixture_file(app.data_dir() / folder() / name, bytes);
    return add_candidate(s, folder() + "/" + name);
  };
  std::int64_t wide = candidate_for("wide.png", encode_fixture(solid_picture(100, 50, {255, 0, 0}), PictureFormat::Png));
  std::int64_t large =
      candidate_for("large.jpg", encode_fixture(solid_picture(4000, 3000, {0, 0, 255}, 3), PictureFormat::Jpeg));
  struct Case {
    std::int64_t image;
    std::optional<std::uint32_t> max_edge;
    std::uint32_t width, height;
  };
  // The edge defaults to 256 and is held between 32 and 1024, so 0 and 10 both give 32 and 5000
  // gives 1024. The longer side is brought to that edge, upwards as well: 100x50 becomes 256x128.
  // For the large picture, 3000 * 256 / 4000 = 192.
  const std::vector<Case> cases = {
      {wide, std::nullopt, 256, 128}, {wide, 0, 32, 16},   {wide, 10, 32, 16},
      {wide, 5000, 1024, 512},        {wide, 100, 100, 50}, {large, 256, 256, 192},
  };
  for (const Case& c : cases) {
    ojson args = {{"imageId", c.image}};
    // Left out of the arguments when unset, so that the default is what gets tested.
    if (c.max_edge) args["maxEdge"] = *c.max_edge;
    std::string url = ok("read_shot_image_thumb", args).get<std::string>();
    ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,"));
    Picture thumb = decode_data_url_picture(url);
    EXPECT_EQ(thumb.width, c.width);
    EXPECT_EQ(thumb.height, c.height);
    EXPECT_EQ(thumb.channels, 3);
  }

  // Transparent pixels lose their alpha, not their colour.
  std::int64_t clear = candidate_for("clear.png", encode_fixture(solid_picture(64, 64, {0, 200, 0, 0}), PictureFormat::Png));
  Picture opaque = decode_data_url_picture(ok("read_shot_image_thumb", {{"imageId", clear}, {"maxEdge", 32}}).get<std::string>());
  // The second byte is the green of the first pixel. Blending the transparent picture onto black
  // or white would give about 0 or 255, and the margin of 3 allows for JPEG loss.
  EXPECT_NEAR(opaque.pixels[1], 200, 3);

  // 36 million pixels by its header, with no picture data to match, so the refusal has to come
  // from the declared size. The 12 million pixels of large.jpg are accepted above.
  std::int64_t huge = candidate_for("huge.png", padded(png_claiming_size(6000, 6000), 2000));
  std::int64_t junk = candidate_for("junk.png", std::string(2000, 'j'));
  std::int64_t gone = candidate_for("gone.png", kPng);
  // The row stays and only the file goes, which must read differently from a deleted candidate.
  fs::remove(app.data_dir() / folder() / "gone.png");
  std::int64_t deleted = candidate_for("deleted.png", kPng);
  // Here the file stays and only the row is marked, so the refusal comes from the row.
  exec(fmt::format("UPDATE shot_image SET deleted_at = 'x' WHERE id = {}", deleted));
  expect_error(call("read_shot_image_thumb", {{"imageId", huge}}), "INVALID_INPUT", "参数无效: 图片像素过大，无法生成缩略图");
  expect_error(call("read_shot_image_thumb", {{"imageId", gone}}), "NOT_FOUND", "未找到: 文件已丢失");
  expect_error(call("read_shot_image_thumb", {{"imageId", deleted}}), "NOT_FOUND",
               fmt::format("未找到: 候选图 '{}' 不存在或已删除", deleted));
  CommandReply undecodable = call("read_shot_image_thumb", {{"imageId", junk}});
  ASSERT_EQ(undecodable.kind, CommandReplyKind::error);
  // Only the start is compared, since the decoder's own words follow it.
  EXPECT_TRUE(undecodable.value["message"].get<std::string>().starts_with("参数无效: 图片无法解码："));
}

}  // namespace
}  // namespace quarnelle::testing
