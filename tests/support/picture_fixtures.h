#pragma once
// Pictures made in the test with the program's own encoders, and picture
// files that only pretend (a header that promises more than the file holds).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/image/picture.h"
#include "shared/image/picture_format.h"
#include "support/fixture_files.h"

namespace quarnelle::testing {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// width × height of one colour; channels 3 drops the alpha.
Picture solid_picture(std::uint32_t width, std::uint32_t height, Rgba colour, std::uint8_t channels = 4);

// width × height of changing colours (compresses poorly, so files are large).
Picture busy_picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels = 3);

// The picture encoded (JPEG at quality 95).
std::string encode_fixture(const Picture& picture, PictureFormat format);

// A PNG whose header claims width × height RGBA but whose pixel data is a few
// bytes: decoders read the size and stop.
std::string png_claiming_size(std::uint32_t width, std::uint32_t height);

// `bytes` padded with zero bytes to `size` (decoders ignore what follows the
// picture).
std::string padded(std::string bytes, std::size_t size);

// Decodes a "data:image/...;base64," URL's picture.
Picture decode_data_url_picture(std::string_view data_url);

}  // namespace quarnelle::testing
