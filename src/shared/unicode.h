#pragma once
// Unicode helpers over UTF-8 text. A character is one Unicode scalar value,
// never a byte or a UTF-16 unit. White space is the Unicode White_Space
// property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000); U+200B and U+FEFF are not white space.
//
// Text that is not valid UTF-8 is read leniently: each maximal broken
// sequence counts as one character (as U+FFFD would) that is not white space.
//
// Thread-safety: all functions are pure and may be called from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarnelle {

bool is_unicode_whitespace(char32_t code_point);

// `text` without White_Space characters at both ends (a view into `text`).
std::string_view trim_unicode_whitespace(std::string_view text);

// `text` without White_Space characters at its start, or at its end.
std::string_view trim_start_unicode_whitespace(std::string_view text);
std::string_view trim_end_unicode_whitespace(std::string_view text);

// The text trimmed of White_Space, or none when nothing is left.
std::optional<std::string> non_empty_trimmed(std::string_view text);

// The first `count` characters of `text` (all of it when it is shorter).
std::string_view take_scalar_values(std::string_view text, std::size_t count);

// True for the empty text and for text made only of White_Space characters.
bool is_blank(std::string_view text);

std::size_t count_scalar_values(std::string_view text);

// The chapter word count: characters that are not White_Space. Every other
// character counts one (CJK, Latin letter, digit, punctuation, emoji alike);
// there is no word segmentation.
std::size_t count_words(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Length (2 to 4) of the well-formed multi-byte UTF-8 sequence that opens
// `text` (RFC 3629: no overlong forms, surrogates or values above U+10FFFF),
// or 0 when `text` opens with anything else (ASCII included).
std::size_t utf8_multibyte_length(std::string_view text);

// Appends the UTF-8 form (1 to 4 bytes) of scalar value `code_point`.
void append_utf8(std::string& out, char32_t code_point);

// The text's characters as code points, for rules that go character by
// character; each broken sequence reads as U+FFFD. And back.
std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view code_points);

// Appends the full Unicode lower-case mapping of `code_point` (one to three
// characters; no context, so U+03A3 always becomes U+03C3).
void append_lower_case(std::string& out, char32_t code_point);

// `text` with every character replaced by its full lower-case mapping.
std::string to_lower_unicode(std::string_view text);

// `text` with every broken UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Number of UTF-16 code units of `text` (2 for characters above U+FFFF).
std::size_t utf16_length(std::string_view text);

// UTF-16 offset of byte offset `byte_offset`; none when it lies past the end
// or inside a character.
std::optional<std::size_t> utf16_offset_of_byte(std::string_view text, std::size_t byte_offset);

// Byte offset of UTF-16 offset `utf16_offset`; none when it lies past the end
// or between the two halves of a surrogate pair.
std::optional<std::size_t> byte_offset_of_utf16(std::string_view text, std::size_t utf16_offset);

}  // namespace quarnelle
