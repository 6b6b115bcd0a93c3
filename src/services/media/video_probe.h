#pragma once
// Whether a clip can be read, decided by libavformat on its content: the
// container opens, holds a picture stream of known size, and its packets
// read through to the end without an error, a packet cut short or fewer
// pictures than its index promises. A clip copied only halfway, or with its
// index scrambled, fails here at once instead of in the film's ffmpeg run.
// Pictures are not decoded: damage inside the coded pictures is left to the
// decoder, which conceals it.
//
// Thread-safety: pure apart from reading the file; callable from any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "shared/input_file.h"

namespace quarnelle {

// What is wrong, as a short Chinese clause ("读不出文件的格式信息…"); none
// when the clip reads, or when libavformat cannot be loaded (nothing is
// refused on a guess). The content is read through the open `file`; `name`
// only lends its extension.
std::optional<std::string> clip_content_problem(const InputFile& file, const std::filesystem::path& name);
// The same for a stored file; a file that cannot be opened is a problem too.
std::optional<std::string> clip_file_problem(const std::filesystem::path& path);

}  // namespace quarnelle
