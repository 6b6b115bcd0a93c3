#pragma once
// The plain JSON reader: reads what `nlohmann::ordered_json::parse(text,
// nullptr, false)` reads and builds the same value, several times faster,
// for hot paths such as the payloads of a streamed AI reply.
//
// Contract (the nlohmann parser's rules, kept exactly):
// - One JSON value (RFC 8259) surrounded by white space (space, TAB, LF, CR);
//   a UTF-8 byte order mark may open the text; a NUL byte after the value ends
//   the input. Strings must be valid UTF-8 without raw control characters.
// - Objects keep their members in document order; a key given twice keeps the
//   place of its first occurrence and the value of its last.
// - Numbers: an integer without sign is unsigned, with "-" signed; one outside
//   64 bits, or one with a fraction or exponent, is a double (strtod's value);
//   a double that overflows to infinity makes the text unreadable.
// - Building the tree takes time linear in the size of the text, however many
//   members an object has (nlohmann's own parser takes the square of their
//   number).
// The one difference: nesting deeper than `max_depth` arrays and objects makes
// the text unreadable, so that no reader or writer of the value recurses
// without bound on outside input.
//
// A reader that needs only a few members of a large text walks it with
// `PlainJsonCursor` (same rules, no tree). For input the program reads
// strictly (duplicate keys refused, positions in messages) use
// shared/strict_json.h instead.
//
// Thread-safety: pure; may be called from any thread.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/plain_json_cursor.h"

namespace quarnelle {

// The value of `text`, or none when it is not one JSON value or nests deeper
// than `max_depth`.
std::optional<nlohmann::ordered_json> parse_plain_json(std::string_view text,
                                                       std::size_t max_depth = kPlainJsonMaxDepth);

}  // namespace quarnelle
