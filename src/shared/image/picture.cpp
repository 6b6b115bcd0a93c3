#include "shared/image/picture.h"

namespace quarnelle {

void picture_row_to_rgba(const Picture& picture, std::uint32_t y, std::span<std::uint8_t> out) {
  const std::uint8_t* in = picture.row(y);
  std::uint8_t* to = out.data();
  for (std::uint32_t x = 0; x < picture.width; ++x, in += picture.channels, to += 4) {
    switch (picture.channels) {
      case 1: to[0] = to[1] = to[2] = in[0]; to[3] = 255; break;
      case 2: to[0] = to[1] = to[2] = in[0]; to[3] = in[1]; break;
      case 3: to[0] = in[0]; to[1] = in[1]; to[2] = in[2]; to[3] = 255; break;
      default: to[0] = in[0]; to[1] = in[1]; to[2] = in[2]; to[3] = in[3]; break;
    }
  }
}

Picture picture_to_rgb(const Picture& picture) {
  if (picture.channels == 3) return picture;
  Picture rgb;
  rgb.width = picture.width;
  rgb.height = picture.height;
  rgb.channels = 3;
  rgb.pixels.resize(std::size_t{picture.width} * picture.height * 3);
  const std::uint8_t* in = picture.pixels.data();
  std::uint8_t* to = rgb.pixels.data();
  const std::size_t count = std::size_t{picture.width} * picture.height;
  for (std::size_t i = 0; i < count; ++i, in += picture.channels, to += 3) {
    if (picture.channels <= 2) {
      to[0] = to[1] = to[2] = in[0];
    } else {
      to[0] = in[0];
      to[1] = in[1];
      to[2] = in[2];
    }
  }
  return rgb;
}

}  // namespace quarnelle
