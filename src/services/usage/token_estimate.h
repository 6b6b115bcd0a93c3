#pragma once
// The token estimate that measures prompts and usage: 1 per CJK character,
// 0.25 per other character, rounded up. (The writing-context builder of the
// AI writing services uses it too.)

#include <cstdint>
#include <string_view>

namespace quarnelle {

std::uint64_t estimate_tokens(std::string_view text);

// What one character adds to the estimate, in quarters of a token: 4 for a
// CJK character, 1 for any other.
std::uint32_t token_quarters(char32_t c);

}  // namespace quarnelle
