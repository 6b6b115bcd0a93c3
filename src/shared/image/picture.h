#pragma once
// A decoded picture held in memory: 8-bit samples, rows top to bottom, no
// padding between rows. The channel count is the picture's own (1 grey,
// 2 grey + alpha, 3 RGB, 4 RGBA), so a picture costs no more memory than its
// format needs; readers that want one layout convert a row at a time.
//
// Thread-safety: a plain value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarnelle {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 4;
  std::vector<std::uint8_t> pixels;

  std::size_t row_bytes() const { return std::size_t{width} * channels; }
  const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + std::size_t{y} * row_bytes(); }
};

// Row `y` of `picture` as RGBA: grey spreads over the colour channels, a
// missing alpha reads as 255. `out` holds width × 4 bytes.
void picture_row_to_rgba(const Picture& picture, std::uint32_t y, std::span<std::uint8_t> out);

// The picture as RGB: grey spreads over the colour channels, any alpha is
// dropped (not blended).
Picture picture_to_rgb(const Picture& picture);

}  // namespace quarnelle
