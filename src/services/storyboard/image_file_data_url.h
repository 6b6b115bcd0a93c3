#pragma once
// Showing a picture file the user picked anywhere on the computer (before it
// is imported) as a data URL.

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// Larger files are refused.
inline constexpr std::uintmax_t kMaxPreviewPictureBytes = 20 * 1024 * 1024;

// The trimmed path must name a regular file (InvalidInput "图片文件不存在") of
// at most 20 MiB (InvalidInput "图片过大（超过 20MB）"). The type follows the
// extension (gif known); the content is not examined. Io when unreadable.
Result<std::string> read_image_file_as_data_url(std::string_view path);

}  // namespace quarnelle
