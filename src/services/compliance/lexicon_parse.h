#pragma once
// Strict reading of the lexicon document over the shared strict JSON reader:
// every record refuses keys it does not know, required keys must be present,
// types are exact (7.0 is not an integer) and a key may not appear twice in
// one object.

#include <string_view>

#include "shared/app_error.h"
#include "services/compliance/lexicon_types.h"

namespace quarnelle::compliance {

// The document, or an AppError of kind Json whose text describes the first
// problem and names the key with its line and column.
Result<LexiconDoc> parse_lexicon_document(std::string_view json_text);

}  // namespace quarnelle::compliance
