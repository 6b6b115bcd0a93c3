#pragma once
// Small texts of the package import's messages and warnings.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnelle {

// "{bytes} 字节 ≈ {MiB with two decimals} MB": 268435456 gives
// "268435456 字节 ≈ 256.00 MB".
std::string size_text(std::uint64_t bytes);

// The text in double quotes, with '"', '\' and control characters escaped by
// a backslash ("\n", "\t", "\r", else "\u{1b}", NUL too): debug_quoted.h.
std::string quoted_path(std::string_view text);

// Invisible characters removed, trimmed, and cut to `max_chars` characters
// with "…" appended when longer.
std::string clip_text(std::string_view text, std::size_t max_chars);

}  // namespace quarnelle
