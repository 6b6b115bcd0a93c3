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

// width × height × channels × bytes per sample exceeds `limit` (no overflow).
bool exceeds_decode_limit(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                          std::uint64_t bytes_per_sample, std::uint64_t limit);

}  // namespace quarnelle::image_backends
