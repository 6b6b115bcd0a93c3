#pragma once
// The NotFound text of characters, one wording for every layer that reports a
// missing one.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "角色 '{id}' 不存在": no live character has the id.
inline std::string character_not_found_text(std::int64_t id) { return fmt::format("角色 '{}' 不存在", id); }

}  // namespace quarnelle
