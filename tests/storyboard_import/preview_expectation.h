#pragma once
// Expected import previews written briefly: keys left out take the preview's
// empty values, shots list only their non-empty fields, warnings are
// [row, shot_index, field, message] and mappings [header, field].

#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle::storyboard_import {

nlohmann::ordered_json expected_preview(std::string_view brief_json);

}  // namespace quarnelle::storyboard_import
