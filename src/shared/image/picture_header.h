#pragma once
// Facts read from the first bytes of a picture file, without decoding its
// pixels: the pixel size of PNG, JPEG, WebP, GIF and BMP files, and whether a
// PNG is animated.
//
// Thread-safety: pure apart from reading the given file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quarnelle {

struct PictureDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureDimensions&) const = default;
};

// The size the header states; none for another format, a header cut short or
// a size of zero. A bottom-up BMP (negative height) reads as its magnitude.
std::optional<PictureDimensions> read_picture_dimensions(std::string_view bytes);
// The same on the file's first 512 KiB (JPEG markers may sit after large
// metadata); none when the file cannot be read.
std::optional<PictureDimensions> read_picture_file_dimensions(const std::filesystem::path& file);

// A PNG signature followed, within the first 256 chunks, by an "acTL" chunk
// before the first "IDAT" or "IEND". Only chunk headers are read; an
// unreadable file is not animated.
bool is_animated_png_file(const std::filesystem::path& file);

// The whole picture decodes: PNG, JPEG and WebP by their decoders (up to the
// ordinary allocation limit), GIF and BMP by a readable header. Files over
// 256 MiB or unreadable do not decode.
bool picture_file_decodes(const std::filesystem::path& file);

}  // namespace quarnelle
