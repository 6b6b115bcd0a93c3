#pragma once
// Where the program writes media files: a folder below one of the media
// folders of the data directory (media_path.h). A link planted in the data
// directory must not lead a write elsewhere, so a folder is made one level at
// a time, and each level must resolve (links followed) into a media folder
// inside the data directory before anything is made in it; a file is then
// created without following a link at its own name.
//
// Thread-safety: callable from any thread; two writers making one folder at
// once both succeed.

#include <filesystem>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// Makes `data_dir`/`folder` (a relative media path such as
// "storyboard_images/3/12") with its missing levels and answers its joined
// (not canonical) path. Errors: the path's own faults and a level that leads
// outside, as resolve_media_path names them (InvalidInput
// "媒体路径非法（指向应用数据目录之外）", or a media folder other than the accepted
// ones); Io with the system's text for a dangling link or a level that cannot
// be made.
Result<std::filesystem::path> make_media_folder(const std::filesystem::path& data_dir, std::string_view folder);

// Writes `bytes` as the media file `relative` ("{folder}/{name}") after
// making its folder as above. The file is replaced as a whole through a
// temporary file beside it (atomic_file.h), so a link at its name is replaced,
// never followed. Errors as above and those of ReplacementFile.
Status write_media_file(const std::filesystem::path& data_dir, std::string_view relative, std::string_view bytes);

}  // namespace quarnelle
