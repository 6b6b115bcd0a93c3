#include "support/picture_fixtures.h"

#include <stdexcept>

#include <zlib.h>

#include "shared/base64.h"
#include "shared/image/picture_codec.h"

namespace quarnelle::testing {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type) + std::string(data);
  out += typed;
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

Picture solid_picture(std::uint32_t width, std::uint32_t height, Rgba colour, std::uint8_t channels) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels.resize(picture.row_bytes() * height);
  const std::uint8_t values[4] = {colour.r, colour.g, colour.b, colour.a};
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = values[i % channels];
  return picture;
}

Picture busy_picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels.resize(picture.row_bytes() * height);
  std::uint32_t state = 12345;
  for (auto& value : picture.pixels) {
    state = state * 1103515245u + 12345u;
    value = static_cast<std::uint8_t>(state >> 24);
  }
  return picture;
}

std::string encode_fixture(const Picture& picture, PictureFormat format) {
  PictureEncodeOptions options;
  options.jpeg_quality = 95;
  auto bytes = encode_picture(picture, format, options);
  if (!bytes) throw std::runtime_error("fixture encoding failed: " + bytes.error());
  return *bytes;
}

std::string png_claiming_size(std::uint32_t width, std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  put_chunk(png, "IEND", "");
  return png;
}

std::string padded(std::string bytes, std::size_t size) {
  if (bytes.size() < size) bytes.resize(size, '\0');
  return bytes;
}

Picture decode_data_url_picture(std::string_view data_url) {
  const auto comma = data_url.find(',');
  if (comma == std::string_view::npos) throw std::runtime_error("not a data URL");
  auto bytes = base64_decode(data_url.substr(comma + 1));
  if (!bytes) throw std::runtime_error("bad base64 in data URL");
  auto format = sniff_picture_format(*bytes);
  if (!format) throw std::runtime_error("data URL holds no known picture");
  auto picture = decode_picture(*bytes, *format, kDefaultPictureDecodeLimit);
  if (!picture) throw std::runtime_error("data URL picture does not decode: " + picture.error().text);
  return std::move(*picture);
}

}  // namespace quarnelle::testing
