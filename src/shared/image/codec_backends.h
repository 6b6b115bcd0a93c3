#pragma once
// The per-library halves of picture_codec.h; only picture_codec.cpp calls them.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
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

// The row bookkeeping every library's encoder shares: a row is refused after
// a failure, past the last row or when it is too short; finish() needs every
// row. The library's own calls sit behind the hooks, each guarding itself
// against the library's longjmp.
class CountedRowEncoder : public PictureRowEncoder {
 public:
  std::expected<void, std::string> write_row(std::span<const std::uint8_t> row) final;
  std::expected<std::string, std::string> finish() final;
  virtual std::string failure_text() const = 0;

 protected:
  void expect_rows(std::uint32_t rows, std::size_t row_bytes) {
    rows_left_ = rows;
    row_bytes_ = row_bytes;
  }
  // Hands one row of `row_bytes` bytes to the library; false when it failed.
  virtual bool encode_row(const std::uint8_t* row) = 0;
  // Ends the picture; false when the library failed.
  virtual bool end_picture() = 0;
  virtual std::string take_output() = 0;

 private:
  std::string refusal() const;

  std::size_t row_bytes_ = 0;
  std::uint32_t rows_left_ = 0;
  bool failed_ = false;
};

// width × height × channels × bytes per sample exceeds `limit` (no overflow).
bool exceeds_decode_limit(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                          std::uint64_t bytes_per_sample, std::uint64_t limit);

}  // namespace quarnelle::image_backends
