// Picture sizes and the animated-PNG mark read from file headers alone.

#include "shared/image/picture_header.h"

#include <gtest/gtest.h>

#include "support/picture_fixtures.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

// Checks what can be learned from a picture's bytes before it is fully decoded: its size, whether
// a PNG is animated, and whether a file's data is whole. Real files come from the fixture
// encoders, while le(), be32() and png_chunk() spell out headers and chunks that are spliced in or
// stand alone. The size test works on bytes in memory, and the other two write files into a
// temporary folder and go through the path-based functions. le() takes a width of at most 4, since
// a larger one would shift a 32-bit value too far.
std::string le(std::uint32_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
// PNG numbers are big-endian. The braced list keeps zero bytes, so be32(0) is a string of four
// NULs and not an empty one.
std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}
// The length counts the data alone, without type or CRC. The CRC is left at zero, so the animation
// test also requires that detection does not depend on a valid one.
std::string png_chunk(std::string_view type, std::string_view data) {
  return be32(static_cast<std::uint32_t>(data.size())) + std::string(type) + std::string(data) + be32(0);
}

TEST(PictureHeader, ReadsTheSizeOfEveryFormatThePicturesComeIn) {
  const Picture picture = solid_picture(7, 5, {10, 20, 30});
  // A negative height marks a BMP stored from the top row down. -200 is written as the bytes 38 FF
  // FF FF, and the reader must report 200.
  const std::string bmp_top_down = "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(300, 4) +
                                   le(static_cast<std::uint32_t>(-200), 4) + le(1, 2) + le(24, 2);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PictureDimensions> size;
  };
  // The PNG cut to 20 bytes ends right after the width: 8 of signature, 4 of length, 4 of type and
  // 4 of width. A size of zero counts as no size at all.
  for (const Case& c : std::initializer_list<Case>{
           {"png", encode_fixture(picture, PictureFormat::Png), PictureDimensions{7, 5}},
           {"jpeg", encode_fixture(picture, PictureFormat::Jpeg), PictureDimensions{7, 5}},
           {"webp", encode_fixture(picture, PictureFormat::WebP), PictureDimensions{7, 5}},
           {"gif", "GIF89a" + le(640, 2) + le(360, 2) + std::string(3, '\0'), PictureDimensions{640, 360}},
           {"bmp top-down", bmp_top_down, PictureDimensions{300, 200}},
           {"bmp core header", "BM" + std::string(12, '\0') + le(12, 4) + le(64, 2) + le(32, 2) + le(0, 4),
            PictureDimensions{64, 32}},
           {"png of size zero", png_claiming_size(0, 5), std::nullopt},
           {"png cut short", encode_fixture(picture, PictureFormat::Png).substr(0, 20), std::nullopt},
           {"jpeg without a frame header", std::string("\xFF\xD8\xFF\xD9", 4), std::nullopt},
           {"text", "hello, world", std::nullopt},
       }) {
    EXPECT_EQ(read_picture_dimensions(c.bytes), c.size) << c.what;
  }
}

TEST(PictureHeader, TellsAnimatedPngsByAnAnimationChunkBeforeThePictureData) {
  TempDir dir;
  const std::string png = encode_fixture(solid_picture(4, 4, {1, 2, 3}), PictureFormat::Png);
  // 33 is the 8-byte signature plus the IHDR chunk of 4 + 4 + 13 + 4 bytes.
  const std::string head = png.substr(0, 33), rest = png.substr(33);  // signature and IHDR, then the rest
  const std::string actl = png_chunk("acTL", be32(2) + be32(0));
  struct Case {
    const char* what;
    std::string bytes;
    bool animated;
  };
  // The last 12 bytes of a PNG are its IEND chunk, so cutting there places acTL between IDAT and
  // IEND. With 300 chunks in front, acTL lies beyond the range that is searched and the file
  // counts as still.
  for (const Case& c : std::initializer_list<Case>{
           {"still", png, false},
           {"acTL before IDAT", head + png_chunk("tEXt", "a\0b") + actl + rest, true},
           {"acTL after IDAT", png.substr(0, png.size() - 12) + actl + png.substr(png.size() - 12), false},
           {"acTL after IEND", png + actl, false},
           {"acTL past 256 chunks", [&] {
              std::string many = head;
              for (int i = 0; i < 300; ++i) many += png_chunk("tEXt", "k\0v");
              return many + actl + rest;
            }(), false},
           {"not a png", encode_fixture(solid_picture(4, 4, {1, 2, 3}), PictureFormat::Jpeg), false},
       }) {
    // The JPEG case is also written under a .png name, so the verdict has to come from the bytes
    // and not from the extension.
    write_fixture_file(dir / "p.png", c.bytes);
    EXPECT_EQ(is_animated_png_file(dir / "p.png"), c.animated) << c.what;
  }
  EXPECT_FALSE(is_animated_png_file(dir / "missing.png"));
}

TEST(PictureHeader, APictureDecodesOnlyWhenItsDataIsWhole) {
  TempDir dir;
  const std::string png = encode_fixture(solid_picture(40, 30, {1, 2, 3}), PictureFormat::Png);
  write_fixture_file(dir / "whole.png", png);
  write_fixture_file(dir / "cut.png", png.substr(0, png.size() / 2));
  // A bare 13-byte GIF header without image data, which is nevertheless expected to pass the
  // decode check below.
  write_fixture_file(dir / "gif.gif", "GIF89a" + le(640, 2) + le(360, 2) + std::string(3, '\0'));
  EXPECT_TRUE(picture_file_decodes(dir / "whole.png"));
  EXPECT_FALSE(picture_file_decodes(dir / "cut.png"));
  EXPECT_TRUE(picture_file_decodes(dir / "gif.gif"));
  EXPECT_FALSE(picture_file_decodes(dir / "missing.png"));
  EXPECT_EQ(read_picture_file_dimensions(dir / "whole.png"), (PictureDimensions{40, 30}));
  EXPECT_FALSE(read_picture_file_dimensions(dir / "missing.png"));
}

}  // namespace
}  // namespace quarnelle::testing
