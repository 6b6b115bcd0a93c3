#pragma once
// Lenient readers of the text columns that hold JSON. Stored JSON may have been
// written by hand or by an older program: a bad value never fails a query, it
// reads as the empty value instead.
//
// Thread-safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle {

// JSON is read as its writers wrote it: a key given twice keeps its last value;
// a byte order mark, or nesting deeper than 256 arrays and objects, is not JSON.

// A JSON array of strings (white space around it allowed); anything else —
// bad syntax, trailing text, a non-string element, not an array — gives the
// empty list.
std::vector<std::string> parse_lenient_text_list(std::string_view text);

// The JSON value of `text`, or `text` itself as a JSON string when it is not
// valid JSON.
nlohmann::ordered_json parse_json_or_raw_text(std::string_view text);

// Writes a list of texts as a JSON array.
nlohmann::ordered_json text_list_to_json(const std::vector<std::string>& list);

}  // namespace quarnelle
