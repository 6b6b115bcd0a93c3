#pragma once
// UTF-8 text as a sequence of code points, for the character-by-character
// rules of subtitle cleaning and line breaking. A broken byte reads as
// U+FFFD.
//
// Thread-safety: pure.

#include <string>
#include <string_view>

namespace quarnelle {

std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view code_points);

}  // namespace quarnelle
