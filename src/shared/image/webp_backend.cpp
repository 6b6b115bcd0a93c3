// WebP through libwebp: still pictures only (an animation is refused), and
// lossless encoding of a whole canvas collected row by row.

#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

#include "shared/image/codec_backends.h"

namespace quarnelle::image_backends {
namespace {

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  // With no default above, a compiler can warn when an enumerator is missing; this covers values
  // outside the list.
  return "unknown error";
}

std::string encoder_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "image dimensions exceed the WebP limit of 16383 pixels";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big for WebP";
    case VP8_ENC_ERROR_BAD_WRITE: return "cannot write the encoded picture";
    default: return "WebP encoding failed";
  }
}

// Called by WebPEncode for each piece of output; 0 makes it stop with the bad-write error, which
// encoder_error_text puts into words.
int write_webp_bytes(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* output = static_cast<EncodedOutput*>(picture->custom_ptr);
  return output->append({reinterpret_cast<const char*>(data), size}) ? 1 : 0;
}

// Collects rows in a full canvas, which finish() imports, frees and encodes. Nothing reaches the
// sink before finish(), and finish() ends the encoder because the canvas is gone.
class WebPCanvasEncoder final : public PictureRowEncoder {
 public:
  WebPCanvasEncoder(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                    std::function<bool(std::string_view)> sink)
      : width_(width), height_(height), channels_(channels), output_(std::move(sink)) {
    // At most 16383 × 16383 × 4 = 1,073,610,756 bytes, given the side limit in start_webp_encoder;
    // size_t keeps the product out of 32-bit arithmetic.
    canvas_.resize(std::size_t{width} * height * channels);
  }

  std::expected<void, std::string> write_row(std::span<const std::uint8_t> row) override {
    const std::size_t row_bytes = std::size_t{width_} * channels_;
    // A longer row is accepted and its surplus ignored; a short one would make the copy read past
    // its end.
    if (next_row_ >= height_ || row.size() < row_bytes)
      return std::unexpected(std::string("wrong number or size of rows"));
    std::memcpy(canvas_.data() + row_bytes * next_row_, row.data(), row_bytes);
    ++next_row_;
    return {};
  }

  std::expected<std::string, std::string> finish() override {
    // Missing rows would otherwise be encoded as the zeros the canvas started with.
    if (next_row_ != height_) return std::unexpected(std::string("wrong number or size of rows"));
    WebPConfig config;
    WebPPicture picture;
    // Both calls fail when the library's ABI does not match the headers used to build.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
      return std::unexpected(std::string("libwebp version mismatch"));
    config.lossless = 1;
    config.exact = 1;  // keep the colour under transparent pixels
    // Must be set before the import, which would otherwise convert to YUV and lose colour detail.
    picture.use_argb = 1;
    picture.width = static_cast<int>(width_);
    picture.height = static_cast<int>(height_);
    const int stride = static_cast<int>(width_ * channels_);
    const int imported = channels_ == 4 ? WebPPictureImportRGBA(&picture, canvas_.data(), stride)
                                        : WebPPictureImportRGB(&picture, canvas_.data(), stride);
    // The import has copied the pixels, so the canvas goes before the encoder needs its own
    // memory; clear() would keep the allocation.
    std::vector<std::uint8_t>().swap(canvas_);
    if (!imported) {
      WebPPictureFree(&picture);
      return std::unexpected(encoder_error_text(picture.error_code));
    }
    picture.writer = write_webp_bytes;
    picture.custom_ptr = &output_;
    const int encoded = WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!encoded) return std::unexpected(encoder_error_text(error));
    return output_.take();
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint8_t channels_;
  // Rows accepted so far, also the index of the next one; never above height_.
  std::uint32_t next_row_ = 0;
  std::vector<std::uint8_t> canvas_;
  EncodedOutput output_;
};

}  // namespace

std::expected<Picture, PictureDecodeFailure> decode_webp(std::string_view bytes, std::uint64_t limit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  // Reads only the header, so size, alpha and animation are known before any pixel memory is
  // allocated.
  const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
  if (status != VP8_STATUS_OK)
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, status_text(status)});
  if (features.has_animation)
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, "animated WebP is not supported"});
  const int channels = features.has_alpha ? 4 : 3;
  // Tested while signed: a negative side cast to 64 unsigned bits would become huge.
  if (features.width <= 0 || features.height <= 0)
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, "invalid dimensions"});
  // An opaque 16383 × 16383 picture counts 805,208,067 bytes, over a 512 MiB limit.
  if (exceeds_decode_limit(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height),
                           channels, 1, limit))
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::OverLimit, "limit"});
  Picture picture;
  picture.width = static_cast<std::uint32_t>(features.width);
  picture.height = static_cast<std::uint32_t>(features.height);
  picture.channels = static_cast<std::uint8_t>(channels);
  picture.pixels.resize(picture.row_bytes() * picture.height);
  const int stride = static_cast<int>(picture.row_bytes());
  // Decodes straight into the picture's own buffer; its size is passed so libwebp refuses a buffer
  // too small.
  const std::uint8_t* decoded =
      channels == 4 ? WebPDecodeRGBAInto(data, bytes.size(), picture.pixels.data(), picture.pixels.size(), stride)
                    : WebPDecodeRGBInto(data, bytes.size(), picture.pixels.data(), picture.pixels.size(), stride);
  // A null result carries no status, so the text is fixed; data cut off after a valid header ends
  // here.
  if (decoded == nullptr)
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, "bitstream error"});
  return picture;
}

std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_webp_encoder(
    std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options) {
  // Refused here, before the canvas is allocated, rather than by WebPEncode after every row has
  // been collected.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return std::unexpected(encoder_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  return std::make_unique<WebPCanvasEncoder>(width, height, options.input_channels, options.sink);
}

}  // namespace quarnelle::image_backends
