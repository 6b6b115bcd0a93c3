#pragma once
// JSON Schema (draft 2020-12) of an argument record, as announced in a tool's
// "inputSchema". Objects are nlohmann::json, so their members are written in
// ascending byte order of the keys; only "required" keeps declaration order.

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace quarnelle::mcp {

inline constexpr const char* kJsonSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// The root schema of a top-level argument record, with "$schema", "title" and,
// when fields refer to nested records, their schemas under "$defs".
nlohmann::json record_input_schema(const RecordDef& record);

}  // namespace quarnelle::mcp
