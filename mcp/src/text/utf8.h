#pragma once
// Small UTF-8 checks for texts that come from the environment and from files.

#include <string>
#include <string_view>

namespace quarnelle::mcp {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, for showing paths and labels.
std::string utf8_lossy(std::string_view bytes);

// True when the text is empty or holds only Unicode White_Space characters.
// The text must be valid UTF-8.
bool is_unicode_blank(std::string_view text);

}  // namespace quarnelle::mcp
