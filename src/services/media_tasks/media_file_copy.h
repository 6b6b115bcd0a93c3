#pragma once
// Copying a user's file into a media folder of the data directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// The text after the last dot of the file name, ASCII lower-cased; none when
// the name has no extension or it is not valid UTF-8.
std::optional<std::string> lowercase_extension(const std::filesystem::path& file);

// True when `source` names an existing regular file (links followed).
bool is_existing_regular_file(const std::filesystem::path& source);

// "{folder}/{project id}_{stamp}.{extension}", with forward slashes.
std::string media_file_name(std::string_view folder, std::int64_t project_id, std::string_view stamp,
                            std::string_view extension);

// Copies `source` to `data_dir`/`relative_path`, making its media folder
// (media_folder.h: no level may lead out of the data directory) and
// replacing a file of the same name as a whole (a link of that name is
// replaced, not followed). Errors: those of make_media_folder; Io with the
// system's text.
Status copy_into_data_dir(const std::filesystem::path& data_dir, std::string_view relative_path,
                          const std::filesystem::path& source);

}  // namespace quarnelle
