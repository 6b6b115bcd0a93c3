// The comic strip: which shots, where each picture lands, white margins,
// transparency over the white canvas, and the format chosen by extension.

#include <fmt/format.h>

#include "services/storyboard/comic_export.h"
#include "shared/atomic_file.h"
#include "shared/image/picture_codec.h"
#include "storyboard_fixture.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// These cases store small generated pictures as a chapter's shots, export the chapter as one tall
// strip, then decode the written file and check single pixels. Shots appear from top to bottom in
// the order they were created. The strip is as wide as its widest usable picture and as high as
// all usable ones together. The refusal cases separate three stages: nothing to export, nothing
// readable, and a failed save.
class ComicStrip : public StoryboardTest {
 protected:
  std::string folder() const { return fmt::format("storyboard_images/{}/{}", work_, chapter_); }
  // A shot whose current picture is `picture` stored under `name`.
  std::int64_t shot_with(const std::string& name, const std::string& bytes, std::string_view status = "done") const {
    std::int64_t id = new_shot();
    write_fixture_file(app.data_dir() / folder() / name, bytes);
    set_picture(id, folder() + "/" + name, status);
    return id;
  }
  // Only builds the path. export_to creates the folder, while the cases about failures make it
  // themselves or leave it out on purpose.
  fs::path dest(std::string name) const { return app.data_dir().parent_path() / "exports" / name; }
  Picture read_strip(const fs::path& file) const {
    auto bytes = read_file_bytes(file);
    EXPECT_TRUE(bytes);
    // The format is taken from the written bytes and not from the file name, so the check does not
    // rely on the extension.
    auto format = sniff_picture_format(*bytes);
    EXPECT_TRUE(format);
    auto picture = decode_picture(*bytes, *format, kDefaultPictureDecodeLimit);
    EXPECT_TRUE(picture);
    return picture ? *picture : Picture{};
  }
  // Returns as many values as the picture has channels, so an RGBA pixel equals only a four-value
  // Px.
  static std::vector<std::uint8_t> pixel(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* at = picture.row(y) + std::size_t{x} * picture.channels;
    return {at, at + picture.channels};
  }
  void export_to(const fs::path& file) const {
    fs::create_directories(file.parent_path());
    ok("export_storyboard_comic", {{"chapterId", chapter_}, {"dest", file.string()}});
  }
};

using Px = std::vector<std::uint8_t>;

TEST_F(ComicStrip, StacksPicturesCentredOnWhite) {
  shot_with("a.png", encode_fixture(solid_picture(800, 600, {255, 0, 0}), PictureFormat::Png));
  // The pending and failed pictures are 1200 wide. If either were used, the strip would be wider
  // than the expected 1000.
  shot_with("pending.png", encode_fixture(solid_picture(1200, 10, {0, 0, 0}), PictureFormat::Png), "pending");
  shot_with("failed.png", encode_fixture(solid_picture(1200, 10, {0, 0, 0}), PictureFormat::Png), "failed");
  // A finished shot with unreadable bytes is skipped as long as another picture can be read.
  shot_with("broken.png", std::string(3000, 'b'));
  shot_with("b.webp", encode_fixture(solid_picture(1000, 400, {0, 0, 255}), PictureFormat::WebP));
  new_shot();  // no picture at all

  fs::path file = dest("strip.PNG");
  export_to(file);
  Picture strip = read_strip(file);
  // The width is the larger of 800 and 1000, and the height is 600 + 400 = 1000.
  ASSERT_EQ(strip.width, 1000u);
  ASSERT_EQ(strip.height, 1000u);
  ASSERT_EQ(strip.channels, 4);
  EXPECT_EQ(pixel(strip, 0, 0), (Px{255, 255, 255, 255}));
  // The red picture is centred with a margin of (1000 - 800) / 2 = 100 on each side, so it covers
  // x from 100 to 899 and y from 0 to 599.
  EXPECT_EQ(pixel(strip, 99, 599), (Px{255, 255, 255, 255}));
  EXPECT_EQ(pixel(strip, 100, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(strip, 899, 599), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(strip, 900, 300), (Px{255, 255, 255, 255}));
  // The blue picture has the full width and starts right below the red one, at y = 600.
  EXPECT_EQ(pixel(strip, 0, 600), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(strip, 999, 999), (Px{0, 0, 255, 255}));

  // The same pixels as an RGB JPEG, and losslessly as WebP.
  fs::path jpeg = dest("strip.jpg");
  export_to(jpeg);
  Picture as_jpeg = read_strip(jpeg);
  EXPECT_EQ(as_jpeg.channels, 3);
  EXPECT_EQ(as_jpeg.height, 1000u);
  // JPEG is lossy, so red and blue may differ by up to 6. The three points lie in the red picture,
  // in the white margin beside it and in the blue picture.
  for (auto [x, y, r, b] : {std::tuple{500u, 300u, 255, 0}, {50u, 300u, 255, 255}, {500u, 800u, 0, 255}}) {
    Px px = pixel(as_jpeg, x, y);
    EXPECT_NEAR(px[0], r, 6);
    EXPECT_NEAR(px[2], b, 6);
  }
  fs::path webp = dest("strip.webp");
  export_to(webp);
  // An opaque strip may come back without its alpha channel.
  EXPECT_EQ(picture_to_rgb(read_strip(webp)).pixels, picture_to_rgb(strip).pixels);
}

TEST_F(ComicStrip, TransparencyShowsTheWhiteCanvas) {
  // Four fully transparent pixels of four bytes each. Pixel 1 starts at byte 4 and becomes opaque,
  // pixel 2 starts at byte 8 and becomes half transparent.
  Picture picture = solid_picture(4, 1, {0, 0, 0, 0});
  const std::uint8_t opaque[4] = {10, 20, 30, 255};
  const std::uint8_t half[4] = {0, 0, 0, 128};
  std::copy(opaque, opaque + 4, picture.pixels.begin() + 4);
  std::copy(half, half + 4, picture.pixels.begin() + 8);
  shot_with("alpha.png", encode_fixture(picture, PictureFormat::Png));
  fs::path file = dest("alpha.png");
  export_to(file);
  Picture strip = read_strip(file);
  EXPECT_EQ(pixel(strip, 0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(pixel(strip, 1, 0), (Px{10, 20, 30, 255}));
  Px blended = pixel(strip, 2, 0);
  // Black at alpha 128 over white leaves 255 - 128 = 127; 126 is allowed for rounding down.
  EXPECT_GE(blended[0], 126);
  EXPECT_LE(blended[0], 127);
  EXPECT_EQ(blended[3], 255);

  // Over every partial alpha the white canvas stays opaque.
  for (int alpha = 1; alpha < 255; ++alpha) {
    std::array<std::uint8_t, 4> bottom = {255, 255, 255, 255};
    const std::array<std::uint8_t, 4> top = {0, 0, 0, static_cast<std::uint8_t>(alpha)};
    composite_pixel(bottom, top);
    EXPECT_EQ(bottom[3], 255) << alpha;
    // Black over white ideally leaves 255 - alpha, and the extra 1 is room for rounding.
    EXPECT_LE(bottom[0], 255 - alpha + 1) << alpha;
  }
}

TEST_F(ComicStrip, RefusalsAndSaveFailures) {
  expect_error(call("export_storyboard_comic", {{"chapterId", chapter_}, {"dest", dest("x.png").string()}}),
               "INVALID_INPUT", "参数无效: 本章还没有已出图的分镜，无法导出条漫");
  std::int64_t broken = shot_with("broken.png", std::string(3000, 'b'));
  // PNG bytes under a .jpg name count as unreadable as well, so the chapter has finished shots but
  // no picture that can be used.
  shot_with("misnamed.jpg", encode_fixture(solid_picture(10, 10, {1, 2, 3}), PictureFormat::Png));
  // The folder exists, so the error that follows can come only from reading the pictures.
  fs::create_directories(dest("x").parent_path());
  expect_error(call("export_storyboard_comic", {{"chapterId", chapter_}, {"dest", dest("x.png").string()}}),
               "INTERNAL", "分镜图读取失败，无法拼接");
  EXPECT_FALSE(fs::exists(dest("x.png")));

  // With one readable picture the export gets as far as saving, which is the stage the next calls
  // are about.
  shot_with("good.png", encode_fixture(solid_picture(10, 10, {1, 2, 3}), PictureFormat::Png));
  for (std::string name : {"strip", "strip.bmp", "strip.gif"}) {
    CommandReply reply = call("export_storyboard_comic", {{"chapterId", chapter_}, {"dest", dest(name).string()}});
    ASSERT_EQ(reply.kind, CommandReplyKind::error) << name;
    EXPECT_EQ(reply.value["code"], "INTERNAL");
    EXPECT_TRUE(reply.value["message"].get<std::string>().starts_with("保存条漫长图失败: ")) << reply.value.dump();
    // A refused format must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(dest(name)));
  }
  CommandReply no_folder =
      call("export_storyboard_comic", {{"chapterId", chapter_}, {"dest", dest("missing/strip.png").string()}});
  EXPECT_TRUE(no_folder.value["message"].get<std::string>().starts_with("保存条漫长图失败: "));

  // A path that leaves the media folders stops the whole export, although good.png is still
  // readable. It is not skipped the way a broken picture is.
  set_picture(broken, "../outside.png", "done");
  expect_error(call("export_storyboard_comic", {{"chapterId", chapter_}, {"dest", dest("x.png").string()}}),
               "INVALID_INPUT",
               "参数无效: 媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）");
}

}  // namespace
}  // namespace quarnelle::testing
