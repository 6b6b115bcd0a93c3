#pragma once
// A character's reference portrait: the picture named by its ref_image_path,
// read back for the page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/state.h"
#include "services/projects/project_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The portrait as "data:{type};base64,{bytes}", the type by the text after the
// last "." of the stored path (gif reads as image/png). Errors: NotFound
// "角色 '{}' 不存在"; InvalidInput "该角色还没有参考图"; the media path rules'
// refusal of the trimmed stored path; Io when the file cannot be read.
Result<std::string> read_character_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                             std::int64_t character_id);

}  // namespace quarnelle
