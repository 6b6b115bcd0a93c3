#pragma once
// A text in double quotes, escaped the way Rust's `{:?}` writes a string:
// '"' and '\' take a backslash, LF, CR and TAB become "\n", "\r", "\t", and
// the other control characters (below U+0020, and U+007F) become "\u{1b}".
// Bytes from 0x80 up pass as they are. Messages that clients and tests already
// know in this wording (the MCP decoder's "invalid type: string \"7\"", the
// package import's media paths) use it.
//
// Pure; thread-safe.

#include <string>
#include <string_view>

namespace quarnelle {

// How NUL is written: Rust's "\0", or "\u{0}" like the other control
// characters (the package import's texts have always said the latter).
enum class NulEscape { Short, Unicode };

std::string debug_quoted(std::string_view text, NulEscape nul = NulEscape::Short);

}  // namespace quarnelle
