// Picture decoding and encoding round trips through the real libraries, the
// decode limit, damaged files, and area-averaging resampling.

#include <gtest/gtest.h>

#include "shared/image/picture_codec.h"
#include "shared/image/picture_resize.h"

namespace quarnelle {
namespace {

// Builds synthetic pictures, passes them through the real PNG, JPEG and WebP encoders and
// decoders, and compares pixels, sizes, channel counts and failures. gradient() supplies a
// repeatable picture and encoded() turns one into file bytes, which the tests hand to
// decode_picture() whole, halved or under a tight limit. The row encoder and the streaming sink
// are also driven directly, and resizing is checked against averages that can be worked out by
// hand. The tests share no state, so they can run in any order.
Picture gradient(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels.resize(picture.row_bytes() * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint8_t c = 0; c < channels; ++c)
        picture.pixels[(std::size_t{y} * width + x) * channels + c] =
            static_cast<std::uint8_t>(c == 3 ? (x * 7 + y) % 256 : (x * 3 + y * 5 + c * 60) % 256);
  return picture;
}

// A failed encode is recorded as a test failure and yields an empty string, because gtest's ASSERT
// macros cannot be used in a function that returns a value. bytes.error() is evaluated only when
// the check fails.
std::string encoded(const Picture& picture, PictureFormat format, int quality = 90) {
  PictureEncodeOptions options;
  options.jpeg_quality = quality;
  auto bytes = encode_picture(picture, format, options);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : std::string();
}

TEST(PictureCodec, LosslessRoundTrips) {
  struct Case {
    PictureFormat format;
    std::uint8_t channels;
  };
  for (const Case& c : {Case{PictureFormat::Png, 4}, Case{PictureFormat::Png, 3}, Case{PictureFormat::WebP, 4},
                        Case{PictureFormat::WebP, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.format) * 10 + c.channels);
    // With 3 channels a row is 37 * 3 = 111 bytes, not a multiple of four, so row padding leaking
    // into the pixels would break the equality below.
    Picture original = gradient(37, 21, c.channels);
    std::string bytes = encoded(original, c.format);
    EXPECT_EQ(sniff_picture_format(bytes), c.format);
    auto decoded = decode_picture(bytes, c.format, kDefaultPictureDecodeLimit);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->width, 37u);
    EXPECT_EQ(decoded->height, 21u);
    EXPECT_EQ(decoded->channels, c.channels);
    // With 4 channels the pixel at (0, 0) has alpha 0 over the colour 0, 60, 120, so equality also
    // requires that colour under full transparency survives the round trip.
    EXPECT_EQ(decoded->pixels, original.pixels);
  }
}

TEST(PictureCodec, JpegKeepsThePictureApproximately) {
  Picture flat = gradient(64, 48, 3);
  // gradient() only provides the dimensions here. One flat value leaves no detail for the lossy
  // coder to blur, which is what makes a tolerance of 2 workable.
  for (auto& v : flat.pixels) v = 200;
  std::string bytes = encoded(flat, PictureFormat::Jpeg);
  EXPECT_EQ(sniff_picture_format(bytes), PictureFormat::Jpeg);
  // FF D9 is the JPEG end-of-image marker, so the stream must have been finished and not merely
  // flushed.
  EXPECT_TRUE(bytes.ends_with("\xff\xd9"));
  auto decoded = decode_picture(bytes, PictureFormat::Jpeg, kDefaultPictureDecodeLimit);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->channels, 3);
  for (auto v : decoded->pixels) EXPECT_NEAR(v, 200, 2);

  // RGBA rows lose their alpha in a JPEG.
  auto from_rgba = encode_picture(gradient(16, 16, 4), PictureFormat::Jpeg, {});
  ASSERT_TRUE(from_rgba);
  EXPECT_EQ(decode_picture(*from_rgba, PictureFormat::Jpeg, kDefaultPictureDecodeLimit)->channels, 3);
}

TEST(PictureCodec, DecodeLimitCountsTheDecodedLayout) {
  const std::string rgba = encoded(gradient(100, 100, 4), PictureFormat::Png);
  const std::string rgb_webp = encoded(gradient(100, 100, 3), PictureFormat::WebP);
  const std::string jpeg = encoded(gradient(100, 100, 3), PictureFormat::Jpeg);
  struct Case {
    const std::string* bytes;
    PictureFormat format;
    std::uint64_t needed;
  };
  // The limit is in bytes of decoded pixels: 100 * 100 * 4 = 40000 for RGBA and 100 * 100 * 3 =
  // 30000 for RGB. It is inclusive, so exactly the needed size decodes and one byte less is
  // refused as OverLimit, not Malformed.
  for (const Case& c : {Case{&rgba, PictureFormat::Png, 40000}, Case{&rgb_webp, PictureFormat::WebP, 30000},
                        Case{&jpeg, PictureFormat::Jpeg, 30000}}) {
    EXPECT_TRUE(decode_picture(*c.bytes, c.format, c.needed));
    auto refused = decode_picture(*c.bytes, c.format, c.needed - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PictureDecodeFailure::Kind::OverLimit);
  }
}

TEST(PictureCodec, DamagedFilesFailWithTheLibrarysText) {
  const std::string png = encoded(gradient(50, 50, 3), PictureFormat::Png);
  const std::string jpeg = encoded(gradient(50, 50, 3), PictureFormat::Jpeg);
  const std::string webp = encoded(gradient(50, 50, 3), PictureFormat::WebP);
  struct Case {
    std::string bytes;
    PictureFormat format;
  };
  const std::vector<Case> cases = {
      {png.substr(0, png.size() / 2), PictureFormat::Png},
      {jpeg.substr(0, jpeg.size() / 2), PictureFormat::Jpeg},
      {webp.substr(0, webp.size() / 2), PictureFormat::WebP},
      {"not a picture at all", PictureFormat::Png},
      {"\xff\xd8\xff garbage", PictureFormat::Jpeg},
      {png, PictureFormat::Jpeg},  // the wrong decoder for the bytes
  };
  for (const Case& c : cases) {
    auto decoded = decode_picture(c.bytes, c.format, kDefaultPictureDecodeLimit);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, PictureDecodeFailure::Kind::Malformed);
    EXPECT_FALSE(decoded.error().text.empty());
  }
}

TEST(PictureCodec, RowEncodersCheckTheirRowsAndLimits) {
  auto encoder = start_picture_encoder(PictureFormat::Png, 4, 2, {});
  ASSERT_TRUE(encoder);
  // One row of 4 RGBA pixels, 4 * 4 = 16 bytes. The encoder was promised 2 rows.
  std::vector<std::uint8_t> row(16, 255);
  ASSERT_TRUE((*encoder)->write_row(row));
  EXPECT_FALSE((*encoder)->finish());  // one row short

  // JPEG stores its height in 16 bits, so 70000 cannot be written, and the refusal comes at the
  // start, before any row is supplied.
  auto too_tall = start_picture_encoder(PictureFormat::Jpeg, 10, 70000, {});
  EXPECT_FALSE(too_tall);
  auto too_wide = start_picture_encoder(PictureFormat::WebP, 20000, 10, {});
  ASSERT_FALSE(too_wide);
  EXPECT_NE(too_wide.error().find("16383"), std::string::npos);
}

TEST(PictureCodec, EncodedBytesCanStreamToASink) {
  const Picture picture = gradient(300, 200, 4);
  for (PictureFormat format : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::WebP}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::string whole = encoded(picture, format);
    std::string streamed;
    PictureEncodeOptions options;
    // Must equal the default quality in encoded(), or the JPEG bytes could not match those in
    // whole.
    options.jpeg_quality = 90;
    options.sink = [&](std::string_view bytes) {
      streamed.append(bytes);
      return true;
    };
    auto kept = encode_picture(picture, format, options);
    ASSERT_TRUE(kept) << kept.error();
    // With a sink set, a successful encode returns an empty string, as the bytes went to the sink.
    EXPECT_TRUE(kept->empty());
    EXPECT_EQ(streamed, whole);

    options.sink = [](std::string_view) { return false; };  // a full disk
    EXPECT_FALSE(encode_picture(picture, format, options));
  }
}

TEST(PictureResize, AveragesTheCoveredArea) {
  Picture two;  // black | white
  two.width = 2;
  two.height = 1;
  two.channels = 1;
  two.pixels = {0, 255};
  // (0 + 255) / 2 = 127.5, which rounds up to 128.
  EXPECT_EQ(resize_area_average(two, 1, 1).pixels, (std::vector<std::uint8_t>{128}));
  EXPECT_EQ(resize_area_average(two, 4, 1).pixels, (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // Each target pixel covers 2/3 of a source pixel. The outer two lie wholly in black or white,
  // while the middle one takes 1/3 from each side and averages to 127.5, giving 128.
  EXPECT_EQ(resize_area_average(two, 3, 1).pixels, (std::vector<std::uint8_t>{0, 128, 255}));

  Picture flat = gradient(40, 30, 3);
  for (auto& v : flat.pixels) v = 77;
  // Both sides shrink by 2.5, so source pixels are shared between targets. The fractional weights
  // must add up to one, or the flat 77 would drift.
  Picture small = resize_area_average(flat, 16, 12);
  EXPECT_EQ(small.width, 16u);
  EXPECT_EQ(small.height, 12u);
  for (auto v : small.pixels) EXPECT_EQ(v, 77);
  Picture large = resize_area_average(flat, 256, 128);
  EXPECT_EQ(large.pixels.size(), 256u * 128u * 3u);
}

}  // namespace
}  // namespace quarnelle
