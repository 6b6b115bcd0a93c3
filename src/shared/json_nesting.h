#pragma once
// A guard for JSON from outside the program that is parsed by a reader
// without a depth cap of its own: writing a value back out, or freeing it,
// walks it recursively, so text nested deeper than a fixed limit is refused
// before it is parsed. (The program's own readers, strict_json.h and
// plain_json.h, cap the depth as they read.)
//
// Thread-safety: pure.

#include <cstddef>
#include <string_view>

namespace quarnelle {

inline constexpr std::size_t kMaxJsonDepth = 256;

// True when arrays and objects in `text` nest deeper than `limit` (brackets
// inside strings do not count). The text need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace quarnelle
