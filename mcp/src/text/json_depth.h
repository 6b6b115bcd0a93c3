#pragma once
// A guard for JSON from outside the program: writing a value back out walks it
// recursively, so text nested deeper than a fixed limit is refused before it
// is parsed.

#include <cstddef>
#include <string_view>

namespace quarnelle::mcp {

inline constexpr std::size_t kMaxJsonDepth = 256;

// True when arrays and objects in `text` nest deeper than `limit` (brackets
// inside strings do not count). The text need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace quarnelle::mcp
