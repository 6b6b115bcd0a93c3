#pragma once
// Small UTF-8 text helpers the kit needs on vendor texts: Unicode white-space
// trimming, character counting and cutting, lossy decoding, ASCII lower case.

#include <cstddef>
#include <string>
#include <string_view>

namespace brenlow {

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
bool is_blank(std::string_view text);

// Number of characters (Unicode scalar values) of valid UTF-8 text.
std::size_t count_chars(std::string_view text);
// The first `n` characters of valid UTF-8 text.
std::string_view take_chars(std::string_view text, std::size_t n);

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

std::string ascii_lower(std::string_view text);

// Decodes the character at `pos`; returns its code point and advances `pos`.
// Invalid bytes count as one character U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace brenlow
