#pragma once
// The thorough check of a picture file the user brings in (shot imports, film
// covers, pictures filled in from the material library, reference pictures
// sent to image vendors): accepted extension, size, real format by content,
// signs of truncation, and a complete decode.
//
// Thread-safety: reads only the given file; callable from any thread.

#include <cstdint>
#include <filesystem>
#include <string>

#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::uintmax_t kMinImportPictureBytes = 1024;
inline constexpr std::uintmax_t kMaxImportPictureBytes = 50 * 1024 * 1024;

struct ValidatedImage {
  std::string bytes;  // the whole file
  std::string ext;    // of the recognised format: "png", "jpg" or "webp"
};

// The bytes of a picture file to import, within the 50 MiB cap: Io when it
// cannot be opened or its size read, InputFile's refusal (input_file.h) when
// it is no regular file (a FIFO is refused without waiting), else InvalidInput
// "图片文件过大（{} MB，上限 {} MB）" over the cap (whole MiB of the size, then
// 50). Size and kind are those of the descriptor the bytes are read from, and
// the cap holds even when the file grows while it is read. The content is not
// examined.
Result<std::string> read_import_picture_bytes(const std::filesystem::path& path);

// In this order, each an InvalidInput with the user's text unless stated:
// not an existing regular file (links followed) "图片文件不存在"; extension not
// png/jpg/jpeg/webp "仅支持 png / jpg / jpeg / webp 图片"; metadata unreadable
// (Io); under 1024 bytes "图片文件过小（{} 字节，至少 {} 字节），疑似损坏"; over
// 50 MiB "图片文件过大（{} MB，上限 {} MB）"; file unreadable (Io); content not
// PNG/JPEG/WebP "文件内容不是有效的 png / jpg / webp 图片"; a JPEG without its
// end marker "JPEG 文件不完整（缺少结束标记，疑似被截断），请重新导出后再导入";
// a WebP shorter than its header says "WebP 文件不完整（实际长度小于文件头声明的
// 长度，疑似被截断），请重新导出后再导入"; decoding over 512 MiB "图片像素过大
// （超过解码上限），请缩小后再导入"; any other decoding failure
// "图片已损坏或无法解码：{decoder's text}".
Result<ValidatedImage> validate_image_file(const std::filesystem::path& path);

// The end-of-image scan of a JPEG: true when the marker walk from offset 2
// reaches FF D9.
bool jpeg_reaches_end_marker(std::string_view bytes);

// At least 12 bytes, "RIFF" … "WEBP", and the RIFF size + 8 within the file.
bool webp_is_complete(std::string_view bytes);

}  // namespace quarnelle
