#pragma once
// ASCII case folding for names that are ASCII by definition (extensions,
// hosts, header and field names, keywords). Only 'A'..'Z' change; every other
// byte, UTF-8 sequences included, is kept, and the locale is never consulted
// (std::tolower would follow the user's locale once the desktop program has
// set it). Pure functions; thread-safe.

#include <string>
#include <string_view>

namespace quarnelle {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 0x20 : c; }

// `text` with its ASCII capitals lowered.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal once their ASCII capitals are lowered.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace quarnelle
