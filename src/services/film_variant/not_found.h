#pragma once
// The NotFound text of film variants, one wording for every layer that reports
// a missing one.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "变体 '{id}' 不存在": no live variant has the id.
inline std::string variant_not_found_text(std::int64_t id) { return fmt::format("变体 '{}' 不存在", id); }

}  // namespace quarnelle
