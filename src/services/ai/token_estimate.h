#pragma once
// The token estimate that measures prompts and usage: 1 per CJK character,
// 0.25 per other character, rounded up. (The writing-context builder of the
// AI writing services uses it too.)

#include <cstdint>
#include <string_view>

namespace quarnelle {

std::uint64_t estimate_tokens(std::string_view text);

}  // namespace quarnelle
