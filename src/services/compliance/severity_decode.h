#pragma once
// Severity as a decodable argument and stored value: "hint", "medium" or
// "high", nothing else.

#include <nlohmann/json.hpp>

#include "services/compliance/lexicon_types.h"
#include "shared/json_decode/value_decoders.h"

namespace quarnelle::compliance {

inline DecodeResult<Severity> decode_record(const nlohmann::ordered_json& value, RecordTag<Severity>) {
  return decode_text_variant<Severity>(value, "a severity",
                                       {{"hint", Severity::Hint}, {"medium", Severity::Medium}, {"high", Severity::High}});
}

}  // namespace quarnelle::compliance
