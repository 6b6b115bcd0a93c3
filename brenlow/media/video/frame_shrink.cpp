/*
 * Decodes the picture once, then walks down the box list, resizing from that same decoded original
 * each time so that losses do not pile up from one attempt to the next. Each failing step hands
 * back the caller's text, so no error reaches the caller.
 */
#include "brenlow/media/video/frame_shrink.h"

#include <algorithm>
#include <cmath>

#include "shared/base64.h"
#include "shared/image/picture_codec.h"
#include "shared/image/picture_format.h"
#include "shared/image/picture_resize.h"
#include "shared/unicode.h"

namespace quarnelle::brenlow {
namespace {

constexpr std::uint32_t kBoxSizes[] = {1280, 1024, 768, 512};
constexpr int kJpegQuality = 80;

// The floor of 1 keeps very thin pictures valid: 5000x1 in the 1280 box has ratio 0.256, and its
// height would round to 0.
std::uint32_t scaled_side(std::uint32_t side, double ratio) {
  const double scaled = std::round(static_cast<double>(side) * ratio);
  return scaled < 1.0 ? 1u : static_cast<std::uint32_t>(scaled);
}

}  // namespace

std::string shrink_image_data_url(std::string_view picture) {
  const std::string original(picture);
  const auto comma = picture.find(',');
  if (comma == std::string_view::npos) return original;
  if (picture.substr(0, comma).find("base64") == std::string_view::npos) return original;
  auto bytes = base64_decode(trim_unicode_whitespace(picture.substr(comma + 1)));
  if (!bytes || bytes->size() <= kFramePassThroughBytes) return original;

  const auto format = sniff_picture_format(*bytes);
  if (!format) return original;
  auto decoded = decode_picture(*bytes, *format, kDefaultPictureDecodeLimit);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return original;

  for (std::uint32_t box : kBoxSizes) {
    // The smaller ratio makes both sides fit: 4000x3000 gives min(0.32, 0.427), so 1280x960.
    const double ratio = std::min(static_cast<double>(box) / decoded->width, static_cast<double>(box) / decoded->height);
    Picture resized = resize_area_average(*decoded, scaled_side(decoded->width, ratio), scaled_side(decoded->height, ratio));
    PictureEncodeOptions options;
    options.input_channels = resized.channels;
    options.jpeg_quality = kJpegQuality;
    if (resized.channels != 3 && resized.channels != 4) {
      // Grey pictures: spread to RGB so that the encoder takes them.
      Picture rgb{resized.width, resized.height, 3, {}};
      rgb.pixels.reserve(static_cast<std::size_t>(rgb.width) * rgb.height * 3);
      // Steps one pixel at a time and triples its first channel; a second channel, if present, is
      // dropped.
      for (std::size_t i = 0; i < resized.pixels.size(); i += resized.channels)
        rgb.pixels.insert(rgb.pixels.end(), 3, resized.pixels[i]);
      resized = std::move(rgb);
      options.input_channels = 3;
    }
    auto jpeg = encode_picture(resized, PictureFormat::Jpeg, options);
    if (!jpeg) return original;
    if (box == 512 || jpeg->size() <= kFrameByteBudget) return "data:image/jpeg;base64," + base64_encode(*jpeg);
  }
  // Reached only if 512 leaves the list, since that box always returns above.
  return original;
}

}  // namespace quarnelle::brenlow
