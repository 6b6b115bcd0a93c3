#pragma once
// The AI clients' JSON configuration files as trees that keep every number as
// the text it was written with, so that an edit rewrites no number the
// program did not set: 123456789012345678901234567890 stays as it is instead
// of becoming 1.2345678901234568e+29, and -0, 1e5 or a float of 17 digits keep
// their spelling.
//
// In such a tree a number is a binary value whose bytes are the number's text
// (JSON text never gives a binary value, so nothing else can look like one).
// Only `write_json_keeping_numbers` writes such a tree; `dump()` would not.
//
// Thread-safety: pure; may be called from any thread.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle::client_integration {

// The text as a tree, for exactly the texts that
// parse_strict_json(text, last_repeated_key_wins()) reads: one RFC 8259
// value without a byte order mark or NUL byte, nested at most 256 deep;
// members in document order, a repeated key in the place of its first
// occurrence with the value of its last. None for any other text (the strict
// reader says why). Linear in the size of the text.
std::optional<nlohmann::ordered_json> parse_json_keeping_numbers(std::string_view text);

// The tree as `dump(2)` prints it (two-space indentation, no line break at
// the end, broken UTF-8 in strings as U+FFFD), each kept number as its text.
std::string write_json_keeping_numbers(const nlohmann::ordered_json& value);

}  // namespace quarnelle::client_integration
