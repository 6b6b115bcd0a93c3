#pragma once
// The subtitle font and its licence text, built into the program (the font is
// cut from Noto Sans CJK SC Bold at build time).

#include <string_view>

namespace quarnelle::embedded {

std::string_view subtitle_font_bytes();
// SHA-256 of the font bytes, 64 lower-case hexadecimal digits.
std::string_view subtitle_font_sha256();
std::string_view subtitle_font_licence_text();

}  // namespace quarnelle::embedded
