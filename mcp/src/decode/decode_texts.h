#pragma once
// The reasons a decoding failure gives, worded the way MCP clients already
// know them from other servers ("invalid type: string \"7\", expected i64").

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace quarnelle::mcp {

// How a met value is named: "null", "boolean `true`", "integer `5`",
// "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);

// A double in its shortest round-trip digits, written without an exponent and
// with ".0" added when it has no decimal point (5.0, 0.0000001, 1e20 as
// 100000000000000000000.0).
std::string float_text(double value);

std::string invalid_type(const nlohmann::json& value, std::string_view expected);
std::string invalid_value(const nlohmann::json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, const RecordDef& record);

}  // namespace quarnelle::mcp
