#pragma once
// The NotFound texts of storyboard shots and their picture candidates, one
// wording for every layer that reports a missing one. The image import's
// "候选图不存在" is worded apart and stays with its caller.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "分镜 '{id}' 不存在": no live shot has the id.
inline std::string shot_not_found_text(std::int64_t id) { return fmt::format("分镜 '{}' 不存在", id); }

// "候选图 '{id}' 不存在或已删除": no live picture candidate has the id.
inline std::string candidate_not_found_text(std::int64_t id) { return fmt::format("候选图 '{}' 不存在或已删除", id); }

}  // namespace quarnelle
