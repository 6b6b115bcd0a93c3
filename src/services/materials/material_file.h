#pragma once
// The files of the material library: copies of the user's pictures and clips
// in the `materials` media folder, named "materials/mat_{stamp}.{ext}" after
// the moment they were added. A name that is already taken (two additions
// within one millisecond) gets "_2", "_3" … before the extension, so no
// existing material file is ever replaced.
//
// Thread-safety: callable from any thread; the name is claimed by exclusive
// creation.

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kMaterialsFolder = "materials";

// "video" for mp4, mov, mkv, webm, avi, m4v, flv and wmv (lower case), else
// "image".
std::string_view material_kind_for_extension(std::string_view extension);

// The source's extension in ASCII lower case; "mp4" when it has none or it is
// not valid UTF-8.
std::string material_extension(const std::filesystem::path& source);

// The source's file name without its last extension; "素材" when that is
// empty or not valid UTF-8.
std::string material_title(const std::filesystem::path& source);

// Copies `source` into a new file of the `materials` folder (created with its
// parents) and answers its relative path. The source is opened without
// waiting and checked on its descriptor (input_file.h): one that is not a
// regular file by then (a FIFO, a folder) is InvalidInput "素材文件不存在".
// Io errors with the system's text; a copy that fails part-way removes its
// unfinished file.
Result<std::string> copy_into_new_material_file(const std::filesystem::path& data_dir, std::string_view stamp,
                                                std::string_view extension, const std::filesystem::path& source);

}  // namespace quarnelle
