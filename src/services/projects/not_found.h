#pragma once
// The NotFound texts of works, one wording for every layer that reports a
// missing one (services and RPC tools alike). The export's "作品不存在" and the
// recycle bin's "工程 '{}' 不存在或未在回收站" are worded apart and stay with
// their callers.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "作品 '{id}' 不存在": no live work has the id.
inline std::string work_not_found_text(std::int64_t id) { return fmt::format("作品 '{}' 不存在", id); }

// "工程 '{id}' 不存在": the work record itself (read, edit, delete) is missing.
inline std::string project_not_found_text(std::int64_t id) { return fmt::format("工程 '{}' 不存在", id); }

}  // namespace quarnelle
