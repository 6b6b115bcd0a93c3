#pragma once
// The NotFound text of film tasks, one wording for every layer that reports a
// missing one.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "成片任务 '{id}' 不存在": no film task row has the id.
inline std::string film_task_not_found_text(std::int64_t id) { return fmt::format("成片任务 '{}' 不存在", id); }

}  // namespace quarnelle
