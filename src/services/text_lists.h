#pragma once
// Lists of texts stored as JSON text in one column (character traits, the cast
// of a shot): the compact form written, and the lenient reading.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle {

// `["a","b"]`: no spaces, non-ASCII characters written as they are.
std::string compact_text_list(const std::vector<std::string>& texts);

// The list when `stored` is exactly a JSON array of strings (white space
// around it allowed), otherwise none.
std::optional<std::vector<std::string>> parse_text_list(std::string_view stored);

}  // namespace quarnelle
