#pragma once
// The NotFound text of media tasks, one wording for every layer that reports a
// missing one. The imports' "任务不存在" (no id) is worded apart and stays with
// its callers.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "任务 '{id}' 不存在": no media task row has the id.
inline std::string task_not_found_text(std::int64_t id) { return fmt::format("任务 '{}' 不存在", id); }

}  // namespace quarnelle
