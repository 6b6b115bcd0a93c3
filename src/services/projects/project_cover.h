#pragma once
// A work's cover picture: importing a user's image into project_covers and
// reading the stored cover back as a data URL for the page.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/state.h"
#include "runtime/clock.h"
#include "shared/app_error.h"

namespace quarnelle {

// Copies the image to project_covers/<id>_<stamp>.<ext> (png, jpg, jpeg or webp
// as given, anything else stored as png; the stamp is the clock's local time
// as yyyyMMddHHmmss) and stores that path as the cover.
// NotFound "作品 '{}' 不存在"; InvalidInput "封面图文件不存在". The previous
// cover file stays. Answers the relative path.
Result<std::string> import_project_cover(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                         std::int64_t project_id, const std::filesystem::path& source);

// "data:<type>;base64,<bytes>" of the cover, the type chosen by extension.
// InvalidInput "该作品还没有封面" without a cover; the media path rules refuse
// a stored path outside the media folders.
Result<std::string> read_project_cover(AppState& state, const std::filesystem::path& data_dir, std::int64_t project_id);

// Forgets the cover of a live work; the file stays. NotFound "作品 '{}' 不存在".
Status clear_project_cover(AppState& state, std::int64_t project_id);

}  // namespace quarnelle
