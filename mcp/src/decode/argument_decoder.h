#pragma once
// Decoding of a tool call's arguments into the tool's argument record.
//
// Members are visited in ascending byte order of their keys (the parsed object
// is a sorted map) and the first bad member ends the decoding; missing
// required fields are looked for afterwards, in declaration order. Members that
// name no field are skipped, or refused by strict records. Optional fields
// given as null count as absent. Nested records may also be written as arrays
// of their field values in declaration order.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "decode/decoded_record.h"

namespace quarnelle::mcp {

// `arguments` must be a JSON object. The error is the decoder's reason, such
// as "missing field `chapter_id`", without the protocol's message prefix.
std::expected<DecodedRecord, std::string> decode_tool_arguments(const RecordDef& record,
                                                                const nlohmann::json& arguments);

}  // namespace quarnelle::mcp
