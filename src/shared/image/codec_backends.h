#pragma once
// The per-library halves of picture_codec.h; only picture_codec.cpp calls them.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shared/image/picture_codec.h"

namespace quarnelle::image_backends {

std::expected<Picture, PictureDecodeFailure> decode_png(std::string_view bytes, std::uint64_t limit);
std::expected<Picture, PictureDecodeFailure> decode_jpeg(std::string_view bytes, std::uint64_t limit);
std::expected<Picture, PictureDecodeFailure> decode_webp(std::string_view bytes, std::uint64_t limit);

std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_png_encoder(
    std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options);
std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_jpeg_encoder(
    std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options);
std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_webp_encoder(
    std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options);

// The encoded bytes: handed to the caller's sink, or kept for finish().
class EncodedOutput {
 public:
  explicit EncodedOutput(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)) {}
  // False when the sink refused the bytes or memory ran out; never throws.
  bool append(std::string_view bytes) noexcept;
  std::string take() { return std::move(kept_); }

 private:
  std::function<bool(std::string_view)> sink_;
  std::string kept_;
};

// width × height × channels × bytes per sample exceeds `limit` (no overflow).
bool exceeds_decode_limit(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                          std::uint64_t bytes_per_sample, std::uint64_t limit);

}  // namespace quarnelle::image_backends
