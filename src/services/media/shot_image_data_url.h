#pragma once
// A shot's current picture as a data URL, for the page and as the first
// frame sent to video vendors.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/state.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// "data:{type};base64,{bytes}", the type by the text after the last "." of the
// stored path (see data_url.h). Errors: NotFound "分镜 '{}' 不存在";
// InvalidInput "该分镜还没有出图" for a blank image_path; the media path rules'
// refusal of the stored path; Io when the file cannot be read.
Result<std::string> shot_image_data_url(AppState& state, const std::filesystem::path& data_dir,
                                        std::int64_t shot_id);
// The same for a shot already loaded: its errors from the blank image_path on.
Result<std::string> loaded_shot_image_data_url(const std::filesystem::path& data_dir, const StoryboardShot& shot);

}  // namespace quarnelle
