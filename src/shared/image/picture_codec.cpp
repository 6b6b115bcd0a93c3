#include "shared/image/picture_codec.h"

#include <new>

#include "shared/image/codec_backends.h"

namespace quarnelle {

namespace image_backends {

bool EncodedOutput::append(std::string_view bytes) noexcept {
  try {
    if (sink_) return sink_(bytes);
    kept_.append(bytes);
    return true;
  } catch (...) {
    return false;
  }
}

std::expected<void, std::string> CountedRowEncoder::write_row(std::span<const std::uint8_t> row) {
  if (failed_ || rows_left_ == 0 || row.size() < row_bytes_) return std::unexpected(refusal());
  if (!encode_row(row.data())) {
    failed_ = true;
    return std::unexpected(failure_text());
  }
  --rows_left_;
  return {};
}

std::expected<std::string, std::string> CountedRowEncoder::finish() {
  if (failed_ || rows_left_ != 0) return std::unexpected(refusal());
  if (!end_picture()) {
    failed_ = true;
    return std::unexpected(failure_text());
  }
  return take_output();
}

std::string CountedRowEncoder::refusal() const {
  return failed_ ? failure_text() : std::string("wrong number or size of rows");
}

bool exceeds_decode_limit(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                          std::uint64_t bytes_per_sample, std::uint64_t limit) {
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * channels * bytes_per_sample;
  return needed > limit;
}

}  // namespace image_backends

std::expected<Picture, PictureDecodeFailure> decode_picture(std::string_view bytes, PictureFormat format,
                                                            std::uint64_t allocation_limit) {
  try {
    switch (format) {
      case PictureFormat::Png: return image_backends::decode_png(bytes, allocation_limit);
      case PictureFormat::Jpeg: return image_backends::decode_jpeg(bytes, allocation_limit);
      case PictureFormat::WebP: return image_backends::decode_webp(bytes, allocation_limit);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::OverLimit, "out of memory"});
  }
  return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, "unknown format"});
}

std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_picture_encoder(
    PictureFormat format, std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options) {
  if (width == 0 || height == 0) return std::unexpected(std::string("image dimensions must be non-zero"));
  if (options.input_channels != 3 && options.input_channels != 4)
    return std::unexpected(std::string("input must be RGB or RGBA"));
  try {
    switch (format) {
      case PictureFormat::Png: return image_backends::start_png_encoder(width, height, options);
      case PictureFormat::Jpeg: return image_backends::start_jpeg_encoder(width, height, options);
      case PictureFormat::WebP: return image_backends::start_webp_encoder(width, height, options);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
  return std::unexpected(std::string("unknown format"));
}

std::expected<std::string, std::string> encode_picture(const Picture& picture, PictureFormat format,
                                                       PictureEncodeOptions options) {
  options.input_channels = picture.channels;
  auto encoder = start_picture_encoder(format, picture.width, picture.height, options);
  if (!encoder) return std::unexpected(std::move(encoder.error()));
  try {
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      auto written = (*encoder)->write_row({picture.row(y), picture.row_bytes()});
      if (!written) return std::unexpected(std::move(written.error()));
    }
    return (*encoder)->finish();
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

}  // namespace quarnelle
