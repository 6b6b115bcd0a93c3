// JPEG through libjpeg-turbo. The library reports errors through its error
// manager; ours formats the message and jumps back to the function that
// called into the library. Those functions keep no object with a destructor
// alive across the library calls; the jobs own the library state.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "shared/image/codec_backends.h"

namespace quarnelle::image_backends {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char text[JMSG_LENGTH_MAX] = {0};
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->text);
  std::longjmp(errors->jump, 1);
}

// Warnings are silent, except a file that ends before its picture does: the
// library would fill the rest with grey, but the picture is damaged.
void on_jpeg_message(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) on_jpeg_error(info);
}

void install_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_jpeg_error;
  errors.manager.emit_message = on_jpeg_message;
}

struct JpegReadJob {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  bool created = false;
  bool over_limit = false;
  ~JpegReadJob() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// CMYK samples to RGB. Adobe's files store the inks inverted.
void cmyk_row_to_rgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? in[c] : 255u - in[c];
      out[c] = static_cast<std::uint8_t>(ink * k / 255u);
    }
  }
}

bool run_jpeg_read(JpegReadJob& job, std::string_view bytes, std::uint64_t limit, Picture& out) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_create_decompress(&job.info);
  job.created = true;
  jpeg_mem_src(&job.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&job.info, TRUE);
  const bool grey = job.info.num_components == 1;
  const bool cmyk = job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
  const int channels = grey ? 1 : 3;
  if (exceeds_decode_limit(job.info.image_width, job.info.image_height, channels, 1, limit)) {
    job.over_limit = true;
    return true;
  }
  job.info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
  jpeg_start_decompress(&job.info);
  out.width = job.info.output_width;
  out.height = job.info.output_height;
  out.channels = static_cast<std::uint8_t>(channels);
  out.pixels.resize(out.row_bytes() * out.height);
  JSAMPARRAY cmyk_row = cmyk ? (*job.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.info), JPOOL_IMAGE,
                                                             job.info.output_width * 4, 1)
                             : nullptr;
  while (job.info.output_scanline < job.info.output_height) {
    const JDIMENSION y = job.info.output_scanline;
    std::uint8_t* target = out.pixels.data() + out.row_bytes() * y;
    if (cmyk) {
      jpeg_read_scanlines(&job.info, cmyk_row, 1);
      cmyk_row_to_rgb(cmyk_row[0], target, job.info.output_width, job.info.saw_Adobe_marker != 0);
    } else {
      JSAMPROW row = target;
      jpeg_read_scanlines(&job.info, &row, 1);
    }
  }
  jpeg_finish_decompress(&job.info);
  return true;
}

// Compressed bytes go to the encoder's output a block at a time.
struct BlockDestination {
  jpeg_destination_mgr manager{};
  EncodedOutput* output = nullptr;
  std::vector<JOCTET> block;
};

void init_destination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<BlockDestination*>(info->dest);
  dest->manager.next_output_byte = dest->block.data();
  dest->manager.free_in_buffer = dest->block.size();
}

boolean empty_destination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<BlockDestination*>(info->dest);
  if (!dest->output->append({reinterpret_cast<const char*>(dest->block.data()), dest->block.size()}))
    ERREXIT(info, JERR_FILE_WRITE);
  dest->manager.next_output_byte = dest->block.data();
  dest->manager.free_in_buffer = dest->block.size();
  return TRUE;
}

void term_destination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<BlockDestination*>(info->dest);
  const std::size_t used = dest->block.size() - dest->manager.free_in_buffer;
  if (!dest->output->append({reinterpret_cast<const char*>(dest->block.data()), used})) ERREXIT(info, JERR_FILE_WRITE);
}

class JpegRowEncoder final : public CountedRowEncoder {
 public:
  explicit JpegRowEncoder(std::function<bool(std::string_view)> sink) : output_(std::move(sink)) {
    install_errors(errors_);
    info_.err = &errors_.manager;
    destination_.output = &output_;
    destination_.block.resize(64 * 1024);
    destination_.manager.init_destination = init_destination;
    destination_.manager.empty_output_buffer = empty_destination;
    destination_.manager.term_destination = term_destination;
  }
  ~JpegRowEncoder() override {
    if (created_) jpeg_destroy_compress(&info_);
  }

  bool start(std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_compress(&info_);
    created_ = true;
    info_.dest = &destination_.manager;
    info_.image_width = width;
    info_.image_height = height;
    info_.input_components = 3;
    info_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, options.jpeg_quality, TRUE);
    jpeg_start_compress(&info_, TRUE);
    input_channels_ = options.input_channels;
    width_ = width;
    expect_rows(height, std::size_t{width} * input_channels_);
    if (input_channels_ == 4) rgb_row_.resize(std::size_t{width} * 3);
    return true;
  }

  std::string failure_text() const override {
    return errors_.text[0] != '\0' ? errors_.text : "libjpeg error";
  }

 private:
  bool encode_row(const std::uint8_t* row) override {
    // The library takes RGB: an RGBA row loses its alpha first.
    const std::uint8_t* rgb = row;
    if (input_channels_ == 4) {
      for (std::uint32_t x = 0; x < width_; ++x) {
        rgb_row_[3 * x] = row[4 * x];
        rgb_row_[3 * x + 1] = row[4 * x + 1];
        rgb_row_[3 * x + 2] = row[4 * x + 2];
      }
      rgb = rgb_row_.data();
    }
    return write_scanline(rgb);
  }
  bool write_scanline(const std::uint8_t* rgb) {
    if (setjmp(errors_.jump)) return false;
    JSAMPROW scanline = const_cast<JSAMPROW>(rgb);
    jpeg_write_scanlines(&info_, &scanline, 1);
    return true;
  }
  bool end_picture() override {
    if (setjmp(errors_.jump)) return false;
    jpeg_finish_compress(&info_);
    return true;
  }
  std::string take_output() override { return output_.take(); }

  jpeg_compress_struct info_{};
  JpegErrors errors_;
  EncodedOutput output_;
  BlockDestination destination_;
  std::vector<std::uint8_t> rgb_row_;
  std::uint8_t input_channels_ = 3;
  std::uint32_t width_ = 0;
  bool created_ = false;
};

}  // namespace

std::expected<Picture, PictureDecodeFailure> decode_jpeg(std::string_view bytes, std::uint64_t limit) {
  JpegReadJob job;
  install_errors(job.errors);
  job.info.err = &job.errors.manager;
  Picture picture;
  if (!run_jpeg_read(job, bytes, limit, picture))
    return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::Malformed, job.errors.text});
  if (job.over_limit) return std::unexpected(PictureDecodeFailure{PictureDecodeFailure::Kind::OverLimit, "limit"});
  return picture;
}

std::expected<std::unique_ptr<PictureRowEncoder>, std::string> start_jpeg_encoder(
    std::uint32_t width, std::uint32_t height, const PictureEncodeOptions& options) {
  auto encoder = std::make_unique<JpegRowEncoder>(options.sink);
  if (!encoder->start(width, height, options)) return std::unexpected(encoder->failure_text());
  return encoder;
}

}  // namespace quarnelle::image_backends
