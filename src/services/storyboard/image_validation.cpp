/*
 * Decides whether a picture file can be taken in, running cheap checks on path and metadata before
 * reading the bytes, and leaving the full decode to the end. The extension only admits a file; the
 * format is judged by content, so a PNG named "a.jpg" passes and comes back with ext "png". The
 * truncation checks come before the decode so that a cut-off file gets its own message.
 */
#include "services/storyboard/image_validation.h"

#include <system_error>

#include <fmt/format.h>

#include "services/media_tasks/media_file_copy.h"
#include "shared/image/picture_codec.h"
#include "shared/input_file.h"
#include "shared/os_error.h"

namespace quarnelle {
namespace {

AppError refused(std::string text) { return AppError::invalid_input(std::move(text)); }

bool accepted_extension(const std::filesystem::path& path) {
  const auto extension = lowercase_extension(path);
  return extension && (*extension == "png" || *extension == "jpg" || *extension == "jpeg" || *extension == "webp");
}

}  // namespace

Result<std::string> read_import_picture_bytes(const std::filesystem::path& path) {
  // Size and kind are checked on the descriptor the bytes come from.
  auto input = InputFile::try_open(path, kMaxImportPictureBytes);
  if (!input && input.error().kind == InputFileRefusal::Kind::TooLarge)
    return fail(refused(fmt::format("图片文件过大（{} MB，上限 {} MB）", input.error().size / (1024 * 1024),
                                    kMaxImportPictureBytes / (1024 * 1024))));
  if (!input) return fail(input.error().to_error(path));
  return input->read_all();
}

// Hops from segment to segment instead of searching for FF D9, which could also occur inside a
// segment, such as an embedded thumbnail. The walk starts at 2, past the opening FF D8.
bool jpeg_reaches_end_marker(std::string_view bytes) {
  // The cast matters where char is signed: a raw 0xFF byte would be negative and never equal 0xFF.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  std::size_t i = 2;
  while (i + 1 < bytes.size()) {
    // Bytes that are not FF are compressed image data after a scan header and are passed one at a
    // time.
    if (byte(i) != 0xFF) {
      ++i;
      continue;
    }
    const unsigned char marker = byte(i + 1);
    // These codes have no length field: a stuffed 00 after a data FF, 01, the restart markers D0
    // to D7, and D8.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
    } else if (marker == 0xFF) {
      // An FF may be padding before a marker, so only one byte is skipped and the second FF is
      // tried as the marker's start.
      i += 1;
    } else if (marker == 0xD9) {
      return true;
    } else {
      if (i + 3 >= bytes.size()) return false;
      // The big-endian length counts its own two bytes but not the marker. With FF E0 00 10 at
      // offset 2 it is 16, so the walk goes on at 2 + 2 + 16 = 20. A value below 2 cannot be
      // valid.
      const std::size_t length = (std::size_t{byte(i + 2)} << 8) | byte(i + 3);
      if (length < 2) return false;
      i += 2 + length;
    }
  }
  return false;
}

bool webp_is_complete(std::string_view bytes) {
  if (bytes.size() < 12 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WEBP") return false;
  const auto byte = [&](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(bytes[at])}; };
  const std::uint64_t declared = byte(4) | (byte(5) << 8) | (byte(6) << 16) | (byte(7) << 24);
  // The declared size leaves out the first 8 bytes: a header saying 992 needs a 1000-byte file,
  // and extra bytes at the end are accepted. In 64 bits the addition cannot wrap.
  return declared + 8 <= bytes.size();
}

Result<ValidatedImage> validate_image_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.native().find('\0') != std::string::npos || !std::filesystem::is_regular_file(path, ec))
    return fail(refused("图片文件不存在"));
  if (!accepted_extension(path)) return fail(refused("仅支持 png / jpg / jpeg / webp 图片"));
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(io_error_from_errno(ec.value()));
  if (size < kMinImportPictureBytes)
    return fail(refused(fmt::format("图片文件过小（{} 字节，至少 {} 字节），疑似损坏", size, kMinImportPictureBytes)));
  QN_TRY(std::string bytes, read_import_picture_bytes(path));

  const auto format = sniff_picture_format(bytes);
  if (!format) return fail(refused("文件内容不是有效的 png / jpg / webp 图片"));
  if (*format == PictureFormat::Jpeg && !jpeg_reaches_end_marker(bytes))
    return fail(refused("JPEG 文件不完整（缺少结束标记，疑似被截断），请重新导出后再导入"));
  if (*format == PictureFormat::WebP && !webp_is_complete(bytes))
    return fail(refused("WebP 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入"));
  // The decoded pixels are dropped; decoding serves as proof, and the original bytes are returned
  // untouched.
  auto decoded = decode_picture(bytes, *format, kDefaultPictureDecodeLimit);
  if (!decoded) {
    if (decoded.error().kind == PictureDecodeFailure::Kind::OverLimit)
      return fail(refused("图片像素过大（超过解码上限），请缩小后再导入"));
    return fail(refused(fmt::format("图片已损坏或无法解码：{}", decoded.error().text)));
  }
  return ValidatedImage{std::move(bytes), std::string(picture_format_extension(*format))};
}

}  // namespace quarnelle
