// PNG through libpng's classic interface. libpng reports errors by longjmp;
// every function that calls into it sets its jump point first and keeps no
// object with a destructor alive between that point and the library calls
// (the jobs below own the library state and outlive those frames).

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "shared/image/codec_backends.h"

namespace quarnelle::image_backends {
namespace {

// A fixed array, so that jumping out of the error handler skips no destructor; longer text is cut
// at 255 characters.
struct PngMessage {
  char text[256] = {0};
};

// libpng requires that this handler does not return. The text is copied first, then control jumps
// to the setjmp of the function that made the failing call, which returns false.
void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(sink->text, sizeof sink->text, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print to stderr; a warning does not stop the
// work.
void on_png_warning(png_structp, png_const_charp) {}

struct PngSource {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compared by subtraction so no sum can overflow; offset never passes size because it grows only
  // after this test. png_error does not return, so the copy is not reached on failure.
  if (source->size - source->offset < length) png_error(png, "unexpected end of file");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

// Holds what must survive a jump out of libpng. It lives in decode_png's frame, so its destructor
// runs on an ordinary return. libpng keeps pointers to message and source, hence no copying.
struct PngReadJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource source;
  PngMessage message;
  bool over_limit = false;

  PngReadJob() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngReadJob() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  PngReadJob(const PngReadJob&) = delete;
  PngReadJob& operator=(const PngReadJob&) = delete;
};

// False when libpng failed (its text in job.message).
bool run_png_read(PngReadJob& job, std::uint64_t limit, Picture& out, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_read_fn(job.png, &job.source, read_png_bytes);
  png_read_info(job.png, job.info);
  const png_uint_32 width = png_get_image_width(job.png, job.info);
  const png_uint_32 height = png_get_image_height(job.png, job.info);
  const int bit_depth = png_get_bit_depth(job.png, job.info);
  const int color_type = png_get_color_type(job.png, job.info);
  const bool has_transparency = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
  int channels = 0;
  // Predicts the channels after png_set_expand, before any pixel memory is allocated: a palette
  // picture with tRNS counts 4, and grey below 8 bits counts as one whole byte.
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: channels = has_transparency ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB: channels = has_transparency ? 4 : 3; break;
    default: channels = 4; break;
  }
  // 16-bit samples count two bytes although the output has one: 10000 × 10000 RGBA counts
  // 800,000,000 bytes, over a 512 MiB limit. True is returned since libpng did not fail; the
  // caller reads over_limit.
  if (exceeds_decode_limit(width, height, channels, bit_depth == 16 ? 2 : 1, limit)) {
    job.over_limit = true;
    return true;
  }
  png_set_expand(job.png);
  png_set_scale_16(job.png);
  png_set_interlace_handling(job.png);
  // The transformations above must be requested before this call; only afterwards do the channel
  // count and row size describe the expanded 8-bit output.
  png_read_update_info(job.png, job.info);
  out.width = width;
  out.height = height;
  out.channels = static_cast<std::uint8_t>(png_get_channels(job.png, job.info));
  const std::size_t row_bytes = png_get_rowbytes(job.png, job.info);
  out.pixels.resize(row_bytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels.data() + row_bytes * y;
  png_read_image(job.png, rows.data());
  return true;
}

void write_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<EncodedOutput*>(png_get_io_ptr(png));
  // A refused append becomes a libpng error and so ends the running start, encode_row or
  // end_picture with false.
  if (!output->append({reinterpret_cast<const char*>(data), length})) png_error(png, "cannot write the encoded picture");
}

// Must exist though empty: given a null flush function, libpng may install one that treats the io
// pointer as a FILE.
void flush_png(png_structp) {}

// Check ready() before start(), since start() uses png_ for its jump point; rows and the end
// follow. The object must stay in place, as libpng holds the addresses of message_ and output_.
class PngRowEncoder final : public CountedRowEncoder {
 public:
  explicit PngRowEncoder(std::function<bool(std::string_view)> sink) : output_(std::move(sink)) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message_, on_png_error, on_png_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngRowEncoder() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }

  bool ready() const { return png_ != nullptr && info_ != nullptr; }

  bool start(std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_write_fn(png_, &output_, write_png_bytes, flush_png);
    png_set_IHDR(png_, info_, width, height, 8, options.input_channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png_, options.png_compression_level);
    if (options.png_single_filter) png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // Already writes the signature and header, so a write failure can show up here.
    png_write_info(png_, info_);
    expect_rows(height, std::size_t{width} * options.input_channels);
    return true;
  }

  std::string failure_text() const override {
    return message_.text[0] != '\0' ? message_.text : "libpng error";
  }

 private:
  bool encode_row(const std::uint8_t* row) override {
    // Set anew in each call, because a jump to the frame of a returned function is undefined.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, const_cast<png_bytep>(row));
    return true;
  }
  bool end_picture() override {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, nullptr);
    return true;
  }
  std::string take_output() override { return output_.take(); }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngMessage message_;
  EncodedOutput output_;
};

}  // namespace

std::expected<Picture, PictureDecodeFailure> decode_png(std::string_view bytes, std::uint64_t limit) {
  PngReadJob job;
  if (job.png == nullptr || job.info == nullptr)
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, "libpng unavailable"});
  job.source = {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  // Declared outside run_png_read so that a jump there cannot skip their destructors.
  Picture picture;
  std::vector<png_bytep> rows;
  if (!run_png_read(job, limit, picture, rows))
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, job.message.text});
  if (job.over_limit) return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::OverLimit, "limit"});
  return picture;
}

std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_png_encoder(
    std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options) {
  auto encoder = std::make_unique<PngRowEncoder>(options.sink);
  if (!encoder->ready()) return std::unexpected(std::string("libpng unavailable"));
  if (!encoder->start(width, height, options)) return std::unexpected(encoder->failure_text());
  return encoder;
}

}  // namespace quarnelle::image_backends
