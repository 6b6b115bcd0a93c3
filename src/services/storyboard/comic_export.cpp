/*
 * Builds one tall picture from a chapter's finished shots in two passes. The first decodes each
 * file to learn its size, because the encoder must be given the full width and height before its
 * first row. The second decodes each file again and sends its rows through draw_picture to the
 * encoder, whose sink writes into a ReplacementFile. The closing order matters: finish the
 * encoder, release it, then commit. A return before the commit leaves the destination as it was.
 */
#include "services/storyboard/comic_export.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "services/media_tasks/media_file_copy.h"
#include "services/storyboard/shot_queries.h"
#include "shared/atomic_file.h"
#include "shared/image/picture_codec.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// What the first pass keeps in place of the pixels. The second pass decodes with the same format
// and compares its result with this width and height.
struct StripPicture {
  std::filesystem::path file;
  PictureFormat format = PictureFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

AppError save_failure(std::string_view text) { return AppError::custom(fmt::format("保存条漫长图失败: {}", text)); }

// The picture decoded by its file extension, or none when it cannot be.
std::optional<Picture> decode_by_extension(const std::filesystem::path& file) {
  const auto extension = lowercase_extension(file);
  const auto format = extension ? picture_format_for_extension(*extension) : std::nullopt;
  if (!format) return std::nullopt;
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::nullopt;
  auto decoded = decode_picture(*bytes, *format, kDefaultPictureDecodeLimit);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The extension comes with its dot: "a.png" gives ".png", looked up as "png". A size of 1 or less
// means no extension or a bare trailing dot, as in "a.".
Result<PictureFormat> strip_format_for(const std::filesystem::path& destination) {
  const std::string extension = destination.extension().string();
  if (extension.size() <= 1) return fail(save_failure("The image format could not be determined"));
  const auto format = picture_format_for_extension(std::string_view(extension).substr(1));
  if (!format)
    return fail(save_failure(fmt::format("The file extension {} was not recognized as an image format",
                                         to_valid_utf8(extension))));
  return *format;
}

// Draws one picture's rows into the strip: white margins, the picture centred.
// A failure is the encoder's text.
std::expected<void, std::string> draw_picture(PictureRowEncoder& encoder, const Picture& picture, std::uint32_t strip_width,
                    std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& picture_row) {
  // Integer division puts an odd spare pixel on the right: a 601-wide picture in an 800-wide strip
  // starts at 199 / 2 = 99, leaving 100 white pixels after it. The subtraction cannot wrap, since
  // the strip is as wide as its widest picture.
  const std::size_t x = (strip_width - picture.width) / 2;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    // The row buffer is shared by all rows and pictures, so it is whitened each time; otherwise
    // pixels of the previous row would show in the margins and through transparent areas.
    std::fill(row.begin(), row.end(), std::uint8_t{255});
    picture_row_to_rgba(picture, y, picture_row);
    std::uint8_t* target = row.data() + x * 4;
    if (picture.channels == 1 || picture.channels == 3) {
      // Grey and RGB sources carry no alpha, so their rows are copied without blending. The copy
      // length is the buffer's size, which the caller must therefore set to exactly picture width
      // * 4.
      std::memcpy(target, picture_row.data(), picture_row.size());
    } else {
      for (std::uint32_t px = 0; px < picture.width; ++px) {
        composite_pixel(std::span<std::uint8_t, 4>(target + px * 4, 4),
                        std::span<const std::uint8_t, 4>(picture_row.data() + px * 4, 4));
      }
    }
    if (auto written = encoder.write_row(row); !written) return std::unexpected(written.error());
  }
  return {};
}

}  // namespace

// Source-over blending with alpha that is not premultiplied, written back into `bottom`. Example:
// a top channel of 101 at alpha 51 (0.2) over opaque 255 gives 0.8 * 255 + 0.2 * 101 = 224.2,
// stored as 224, and alpha stays 255.
void composite_pixel(std::span<std::uint8_t, 4> bottom, std::span<const std::uint8_t, 4> top) {
  if (top[3] == 0) return;
  if (top[3] == 255) {
    std::memcpy(bottom.data(), top.data(), 4);
    return;
  }
  const float a_top = top[3] / 255.0f;
  const float a_bottom = bottom[3] / 255.0f;
  // Over an opaque pixel the blend is opaque; computing 1 + a − a in floating
  // point could land a hair below 1 and store 254.
  const float a = bottom[3] == 255 ? 1.0f : (a_top + a_bottom) - a_top * a_bottom;
  if (a == 0.0f) return;
  for (int c = 0; c < 3; ++c) {
    const float value = ((bottom[c] / 255.0f) * a_bottom * (1.0f - a_top) + (top[c] / 255.0f) * a_top) / a;
    bottom[c] = static_cast<std::uint8_t>(std::clamp(value * 255.0f, 0.0f, 255.0f));
  }
  bottom[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0f, 0.0f, 255.0f));
}

Status export_storyboard_comic(AppState& state, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                               const std::filesystem::path& destination) {
  QN_TRY(std::vector<StoryboardShot> shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::vector<std::filesystem::path> files;
  for (const StoryboardShot& shot : shots) {
    if (shot.status != "done" || !shot.image_path || is_blank(*shot.image_path)) continue;
    // Paths are resolved for all shots before any decoding, so a refused path ends the export
    // early, unlike an undecodable file, which is merely left out.
    QN_TRY(std::filesystem::path file, resolve_media_path(data_dir, *shot.image_path));
    files.push_back(std::move(file));
  }
  if (files.empty()) return fail(AppError::invalid_input("本章还没有已出图的分镜，无法导出条漫"));

  std::vector<StripPicture> pictures;
  std::uint32_t width = 0;
  // Summed in 64 bits so the limit check below sees the true total: 3,000,000,000 + 2,000,000,000
  // rows are refused, where a 32-bit sum would wrap to 705,032,704.
  std::uint64_t height = 0;
  for (const auto& file : files) {
    auto decoded = decode_by_extension(file);
    if (!decoded) continue;
    const auto extension = lowercase_extension(file);
    // Both dereferences hold because decode_by_extension yields a picture only when the extension
    // exists and maps to a format.
    pictures.push_back({file, *picture_format_for_extension(*extension), decoded->width, decoded->height});
    width = std::max(width, decoded->width);
    height += decoded->height;
  }
  if (pictures.empty()) return fail(AppError::custom("分镜图读取失败，无法拼接"));
  if (width == 0 || height == 0) return fail(AppError::custom("分镜图尺寸异常"));
  if (height > std::numeric_limits<std::uint32_t>::max())
    return fail(AppError::custom(fmt::format("条漫长图过高（合计 {} 像素），无法导出", height)));

  // The destination's format is settled before the temporary file is created, so an unsupported
  // extension causes no disk write.
  QN_TRY(PictureFormat format, strip_format_for(destination));
  auto file = ReplacementFile::create(destination);
  if (!file) return fail(save_failure(file.error().text));
  PictureEncodeOptions options;
  // Rows reach the encoder as RGBA whatever the source pictures held, matching the width * 4
  // buffers below.
  options.input_channels = 4;
  options.jpeg_quality = kComicJpegQuality;
  // A strip is hundreds of megabytes of pixels: speed over file size.
  options.png_compression_level = 1;
  options.png_single_filter = true;
  // The encoded strip goes straight into the temporary file beside the
  // destination; the destination is replaced only once it is complete.
  std::string write_failure;
  // The sink can only answer true or false, so the file error's text is kept aside in
  // write_failure; encoder_failure then prefers it to the encoder's own text, which would hide the
  // real cause.
  options.sink = [&](std::string_view bytes) {
    auto written = file->write(bytes);
    if (!written) write_failure = written.error().text;
    return written.has_value();
  };
  auto encoder = start_picture_encoder(format, width, static_cast<std::uint32_t>(height), options);
  if (!encoder) return fail(save_failure(encoder.error()));
  const auto encoder_failure = [&](const std::string& text) {
    return save_failure(write_failure.empty() ? text : write_failure);
  };
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  std::vector<std::uint8_t> picture_row;
  for (const StripPicture& piece : pictures) {
    auto bytes = read_file_bytes(piece.file);
    // A failed read is turned into a decode failure, so the single check below covers both.
    auto decoded = bytes ? decode_picture(*bytes, piece.format, kDefaultPictureDecodeLimit)
                         : std::expected<Picture, PictureDecodeFailure>(std::unexpected(PictureDecodeFailure{}));
    // The file changed between the two passes: the strip's layout no longer holds.
    if (!decoded || decoded->width != piece.width || decoded->height != piece.height)
      return fail(AppError::custom("分镜图读取失败，无法拼接"));
    // Frees the encoded bytes before drawing, since the decoded picture is all that is needed from
    // here on.
    bytes = std::string();
    picture_row.resize(std::size_t{decoded->width} * 4);
    if (auto drawn = draw_picture(**encoder, *decoded, width, row, picture_row); !drawn)
      return fail(encoder_failure(drawn.error()));
  }
  if (auto finished = (*encoder)->finish(); !finished) return fail(encoder_failure(finished.error()));
  // The encoder goes before the commit because its sink refers to the file; nothing can then write
  // to it once it is committed.
  encoder->reset();
  if (auto committed = file->commit(); !committed) return fail(save_failure(committed.error().text));
  return {};
}

}  // namespace quarnelle
