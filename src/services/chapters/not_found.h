#pragma once
// The NotFound text of chapters, one wording for every layer that reports a
// missing one.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "章节 '{id}' 不存在": no live chapter has the id.
inline std::string chapter_not_found_text(std::int64_t id) { return fmt::format("章节 '{}' 不存在", id); }

}  // namespace quarnelle
