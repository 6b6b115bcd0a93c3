#pragma once
// Decoding and encoding PNG, JPEG and WebP pictures (libpng, libjpeg-turbo,
// libwebp). Every failure comes back as a value with the library's own text;
// nothing is thrown and nothing is printed.
//
// Decoding is bounded: before any pixel is decoded, the memory the picture
// needs in its own layout (width × height × channels × bytes per sample;
// palette pictures count as RGB, or RGBA with a transparency chunk) is
// compared with the caller's allocation limit.
//
// Encoding can run a row at a time (PictureRowEncoder), so a tall picture
// (a comic strip) is never held whole in memory except for WebP, whose
// lossless encoder needs the whole canvas.
//
// Thread-safety: pure functions; an encoder belongs to one thread at a time.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shared/image/picture.h"
#include "shared/image/picture_format.h"

namespace quarnelle {

// The allocation limit of an ordinary decode (512 MiB).
inline constexpr std::uint64_t kDefaultPictureDecodeLimit = std::uint64_t{512} * 1024 * 1024;

struct PictureDecodeFailure {
  enum class Kind {
    OverLimit,  // the decoded picture would need more than the limit
    Malformed,  // the library refused the bytes; `text` says why
  };
  Kind kind = Kind::Malformed;
  std::string text;
};

// The picture's width and height.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes `bytes` as `format` to 8-bit samples (16-bit samples are scaled,
// palettes expanded, CMYK JPEGs turned into RGB). A truncated JPEG fails.
std::expected<Picture, PictureDecodeFailure> decode_picture(std::string_view bytes, PictureFormat format,
                                                            std::uint64_t allocation_limit);

// A row-at-a-time encoder: rows arrive top to bottom, each width × the input
// channel count bytes; finish() answers the file's bytes (empty when they went
// to the options' sink instead).
class PictureRowEncoder {
 public:
  virtual ~PictureRowEncoder() = default;
  virtual std::expected<void, std::string> write_row(std::span<const std::uint8_t> row) = 0;
  virtual std::expected<std::string, std::string> finish() = 0;
};

struct PictureEncodeOptions {
  // 3 (RGB) or 4 (RGBA) bytes per input pixel. JPEG drops the alpha channel;
  // PNG and WebP keep it.
  std::uint8_t input_channels = 4;
  // JPEG quality, 1 to 100.
  int jpeg_quality = 75;
  // zlib level of PNG, 0 to 9.
  int png_compression_level = 6;
  // One cheap row filter (Sub) instead of trying every filter on each row:
  // much faster on very large pictures, a somewhat larger file.
  bool png_single_filter = false;
  // Where the encoded bytes go as they are made (false stops the encoding as
  // a write failure); null keeps them for finish().
  std::function<bool(std::string_view)> sink;
};

std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_picture_encoder(
    PictureFormat format, std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options);

// Encodes a whole RGB (3 channels) or RGBA (4 channels) picture.
std::expected<std::string, std::string> encode_picture(const Picture& picture, PictureFormat format,
                                                       PictureEncodeOptions options);

}  // namespace quarnelle
