/*
 * Makes small JPEG previews of stored candidate pictures and returns them as data URLs. The
 * candidate row gives the media path, which is resolved before the guarded part starts; there the
 * file is read, decoded, scaled and encoded anew on each call, with nothing written to disk.
 */
#include "services/storyboard/shot_image_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "services/media_tasks/data_url.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/worker_guard.h"
#include "shared/atomic_file.h"
#include "shared/image/picture_codec.h"
#include "shared/image/picture_resize.h"
#include "shared/media_path.h"

namespace quarnelle {
namespace {

Result<std::string> make_thumbnail(const std::filesystem::path& file, std::uint32_t edge) {
  std::error_code ec;
  // An error while checking the file also yields false, so it is reported as a lost file.
  if (!std::filesystem::is_regular_file(file, ec)) return fail(AppError::not_found("文件已丢失"));
  QN_TRY(std::string bytes, read_file_bytes(file));
  // The format is read from the content, so a wrong extension does not matter.
  const auto format = sniff_picture_format(bytes);
  if (!format) return fail(AppError::invalid_input("图片无法解码：The image format could not be determined"));
  auto decoded = decode_picture(bytes, *format, kThumbnailDecodeLimit);
  if (!decoded) {
    if (decoded.error().kind == PictureDecodeFailure::Kind::OverLimit)
      return fail(AppError::invalid_input("图片像素过大，无法生成缩略图"));
    return fail(AppError::invalid_input(fmt::format("图片无法解码：{}", decoded.error().text)));
  }
  // Swapping with an empty string releases the encoded bytes before the RGB and scaled copies are
  // made; clear() could keep the memory.
  std::string().swap(bytes);
  // The smaller ratio makes both sides fit: 4000x3000 with edge 400 gives min(0.1, 0.133) = 0.1,
  // so 400x300. Smaller pictures are enlarged: 100x50 becomes 400x200.
  const double ratio =
      std::min(static_cast<double>(edge) / decoded->width, static_cast<double>(edge) / decoded->height);
  const auto side = [&](std::uint32_t length) {
    // The floor of 1 keeps very thin pictures from losing a side: 5000x2 with edge 32 would round
    // its height of 0.0128 to 0.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * ratio)));
  };
  Picture rgb = picture_to_rgb(*decoded);
  decoded->pixels.clear();
  Picture small = resize_area_average(rgb, side(rgb.width), side(rgb.height));
  PictureEncodeOptions options;
  options.jpeg_quality = 78;
  auto jpeg = encode_picture(small, PictureFormat::Jpeg, options);
  if (!jpeg) return fail(AppError::custom(fmt::format("缩略图编码失败：{}", jpeg.error())));
  return make_data_url("image/jpeg", *jpeg);
}

}  // namespace

std::uint32_t thumbnail_edge(std::optional<std::uint32_t> requested) {
  // Out-of-range requests are adjusted, not refused: 10 becomes 32 and 5000 becomes 1024.
  return std::clamp<std::uint32_t>(requested.value_or(kDefaultThumbnailEdge), 32, 1024);
}

Result<std::string> read_shot_image_thumb(AppState& state, const std::filesystem::path& data_dir, std::int64_t image_id,
                                          std::optional<std::uint32_t> max_edge) {
  QN_TRY(auto candidate, state.db.with_lock(load_shot_image, image_id));
  if (!candidate) return fail(AppError::not_found(candidate_not_found_text(image_id)));
  QN_TRY(std::filesystem::path file, resolve_media_path(data_dir, candidate->path));
  return run_guarded("缩略图任务异常终止：{}", [&] { return make_thumbnail(file, thumbnail_edge(max_edge)); });
}

}  // namespace quarnelle
