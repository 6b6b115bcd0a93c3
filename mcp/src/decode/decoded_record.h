#pragma once
// A tool call's arguments after decoding: one slot per field of the record,
// empty when the field was not given (absent or null). Fields with an empty
// default already hold it.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace quarnelle::mcp {

struct DecodedRecord;

struct DecodedValue {
  // Integers, texts, booleans and lists of them, as they will be forwarded.
  nlohmann::json scalar;
  // Elements of a record-list field.
  std::vector<DecodedRecord> records;
};

struct DecodedRecord {
  const RecordDef* record = nullptr;
  std::vector<std::optional<DecodedValue>> values;  // parallel to record->fields
};

}  // namespace quarnelle::mcp
