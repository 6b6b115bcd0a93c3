#pragma once
// Strict reading of the lexicon document: every record refuses keys it does not
// know, required keys must be present, types are exact (7.0 is not an integer)
// and a key may not appear twice in one object.

#include <expected>
#include <string>
#include <string_view>

#include "services/compliance/lexicon_types.h"

namespace quarnelle::compliance {

// The document, or a description of the first problem naming where it is
// (a key path such as `entries[3].severity`, or the line and column of a
// syntax error).
std::expected<LexiconDoc, std::string> parse_lexicon_document(std::string_view json_text);

}  // namespace quarnelle::compliance
