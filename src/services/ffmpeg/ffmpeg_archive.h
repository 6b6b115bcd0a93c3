#pragma once
// Finding the ffmpeg executable inside a downloaded archive: an xz-compressed
// tar or a ZIP, both held in memory. The first regular file whose last path
// component is exactly "ffmpeg" is taken; folders and links (symbolic links
// in ZIP, hard and symbolic links in tar) are passed over.
//
// Errors are AppError Custom with the installer's texts ("解压 ffmpeg xz 失败:
// {}", "读取 ffmpeg tar 失败: {}", "读取 tar 条目失败: {}", "解析 ffmpeg 压缩包失败:
// {}", "读取压缩包条目失败: {}").
//
// Thread-safety: pure functions over their arguments.

#include <optional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// The executable's bytes, or none when the archive holds no such entry.
Result<std::optional<std::string>> find_ffmpeg_in_tar_xz(std::string_view archive);
Result<std::optional<std::string>> find_ffmpeg_in_zip(std::string_view archive);

}  // namespace quarnelle
